// Lets each test file of a subsystem register its Qt Test class, so that the
// subsystem builds into one test program that runs them all.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace testsupport {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

std::vector<std::pair<const char*, TestFactory>>& testClasses();

struct TestRegistrar {
    TestRegistrar(const char* name, TestFactory factory)
    {
        testClasses().emplace_back(name, std::move(factory));
    }
};

}  // namespace testsupport

#define VORNALIS_TEST(Class)                                                  \
    static const testsupport::TestRegistrar registrarFor##Class(#Class, [] { \
        return std::unique_ptr<QObject>(new Class);                           \
    })
