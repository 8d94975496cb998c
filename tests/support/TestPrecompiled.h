// Precompiled once for each test binary: the GoogleTest and Qt headers that nearly every test
// file includes. A Qt module's headers come in where the binary links that module.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(QT_WIDGETS_LIB)
#include <QtWidgets/QtWidgets>
#elif defined(QT_GUI_LIB)
#include <QtGui/QtGui>
#elif defined(QT_CORE_LIB)
#include <QtCore/QtCore>
#endif
#if defined(QT_TESTLIB_LIB)
#include <QtTest/QtTest>
#endif
