// Qt and standard headers that nearly every test unit parses, compiled once
// for the whole suite (most of a test unit's build time is parsing them).
#pragma once

#ifdef __cplusplus
#include <QtCore>
#include <QtGui>
#include <QtTest>
#include <QtWidgets>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#endif
