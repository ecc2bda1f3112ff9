/* A small tokenizer for short texts such as log file names or "1920x1080":
 * runs of digits, runs of letters, runs of white space, and single other characters. */
#pragma once

#include "../kiv-defs.h"

KIV_BEGIN_DECLS

/* A piece of a text that is not NUL-terminated. */
struct strref {
    const char *array;
    size_t len;
};

static inline bool strref_is_empty(const struct strref *ref)
{
    return !ref || !ref->array || !ref->len;
}

/* strcmp-like comparison of the piece with a NUL-terminated text. */
EXPORT int strref_cmp(const struct strref *ref, const char *str);
EXPORT int strref_cmpi(const struct strref *ref, const char *str);

enum base_token_type {
    BASETOKEN_NONE,
    BASETOKEN_ALPHA,      /* ASCII letters */
    BASETOKEN_DIGIT,      /* ASCII digits */
    BASETOKEN_WHITESPACE, /* blanks, tabs, line ends */
    BASETOKEN_OTHER,      /* one other character (a whole UTF-8 sequence) */
};

struct base_token {
    struct strref text;
    enum base_token_type type;
    /* true when white space was skipped right before this token */
    bool passed_whitespace;
};

static inline void base_token_clear(struct base_token *t)
{
    t->text.array = NULL;
    t->text.len = 0;
    t->type = BASETOKEN_NONE;
    t->passed_whitespace = false;
}

enum ignore_whitespace {
    PARSE_WHITESPACE,
    IGNORE_WHITESPACE,
};

struct lexer {
    char *text;
    const char *offset;
};

static inline void lexer_init(struct lexer *lex)
{
    lex->text = NULL;
    lex->offset = NULL;
}

EXPORT void lexer_free(struct lexer *lex);
/* Copies the text (NULL counts as "") and rewinds to its start. */
EXPORT void lexer_start(struct lexer *lex, const char *text);
/* Next token; false at the end of the text. Tokens point into the lexer's copy
 * and stay valid until the next lexer_start or lexer_free. */
EXPORT bool lexer_getbasetoken(struct lexer *lex, struct base_token *token, enum ignore_whitespace iws);

KIV_END_DECLS
