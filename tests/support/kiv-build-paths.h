#pragma once

// The checkout's and the build's folders. They are compiled into one generated
// unit only, so that the tests using them compile the same in every clone and
// hit the compiler cache of another clone.

#include <QString>

QString kivSourceDir();
QString kivBinaryDir();
