#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Json.h"

// Builds Json values from nlohmann-json's parse events. Whole numbers of more
// than nine characters become doubles, as not all of them fit an int; nesting
// beyond Json::MAX_DEPTH stops the parse, so that nothing later recurses
// without bound.
class JsonBuilder {
public:
    bool null();
    bool boolean(bool value);
    bool number_integer(nlohmann::json::number_integer_t value);
    bool number_unsigned(nlohmann::json::number_unsigned_t value);
    bool number_float(double value, const std::string &);
    bool string(std::string &value);
    bool binary(nlohmann::json::binary_t &);
    bool start_object(size_t);
    bool key(std::string &name);
    bool end_object();
    bool start_array(size_t);
    bool end_array();
    bool parse_error(size_t, const std::string &, const nlohmann::detail::exception &ex);

    Json result;
    std::string err;

private:
    struct Frame {
        bool isObject;
        Json::array items;
        Json::object members;
        std::string key;
    };

    bool Fail(const std::string &why);
    bool Open(bool isObject);
    bool Close();
    bool Add(const Json &value);

    std::vector<Frame> frames;
};
