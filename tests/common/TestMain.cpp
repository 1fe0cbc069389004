#include "TestRegistry.h"

#include <QApplication>
#ifdef VORNALIS_TEST_WITH_APPLICATION
#include "platform/TApplication.h"
#endif
#include <QTest>

#include <cstdio>
#include <cstring>
#include <vector>

#include <QMetaMethod>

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
    // A first argument that names a test class runs that class alone, with
    // the remaining arguments.
    const char* onlyClass = nullptr;
    for (const auto& entry : testsupport::testClasses()) {
        if (argc > 1 && std::strcmp(argv[1], entry.first) == 0)
            onlyClass = entry.first;
    }
    if (onlyClass) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    // Test functions named without a class run in the classes that have
    // them; the other classes are skipped rather than failing on a name they
    // lack ("Function not found").
    std::vector<QByteArray> functions;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            functions.push_back(QByteArray(argv[i]).split(':').constFirst());
    }
    const auto hasFunction = [&functions](const QObject& test) {
        const QMetaObject* meta = test.metaObject();
        for (const QByteArray& function : functions) {
            for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
                if (meta->method(m).name() == function)
                    return true;
            }
        }
        return false;
    };
    int failed = 0;
    int ran = 0;
    for (const auto& [name, make] : testsupport::testClasses()) {
        if (onlyClass && std::strcmp(name, onlyClass) != 0)
            continue;
        std::unique_ptr<QObject> test = make();
        if (!functions.empty() && !hasFunction(*test))
            continue;
        ++ran;
        if (QTest::qExec(test.get(), argc, argv) != 0) {
            std::fprintf(stderr, "FAILED: %s\n", name);
            ++failed;
        }
    }
    if (ran == 0) {
        std::fprintf(stderr, "No test class has the functions named\n");
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
