#include "TestRegistry.h"

#include <QApplication>
#ifdef VORNALIS_TEST_WITH_APPLICATION
#include "platform/TApplication.h"
#endif
#include <QTest>

#include <cstdio>

namespace testsupport {
std::vector<std::pair<const char*, TestFactory>>& testClasses()
{
    static std::vector<std::pair<const char*, TestFactory>> classes;
    return classes;
}
}  // namespace testsupport

int main(int argc, char** argv)
{
#ifdef VORNALIS_TEST_WITH_APPLICATION
    TApplication app(argc, argv);
#else
    QApplication app(argc, argv);
#endif
    app.setAttribute(Qt::AA_Use96Dpi, true);
    int failed = 0;
    for (const auto& [name, make] : testsupport::testClasses()) {
        std::unique_ptr<QObject> test = make();
        if (QTest::qExec(test.get(), argc, argv) != 0) {
            std::fprintf(stderr, "FAILED: %s\n", name);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
