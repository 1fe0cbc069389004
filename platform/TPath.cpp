#include "platform/TPath.h"

#include <QStringView>

namespace {

bool isSeparator(QChar c)
{
#ifdef _WIN32
    return c == u'/' || c == u'\\';
#else
    // Elsewhere a backslash is an ordinary character of a file name.
    return c == u'/';
#endif
}

qsizetype fileNameStart(QStringView path)
{
    qsizetype i = path.size();
    while (i > 0 && !isSeparator(path[i - 1]))
        --i;
    return i;
}

// Index in `name` of its last dot, which starts the extension, or -1.
qsizetype extensionDot(QStringView name)
{
    return name.lastIndexOf(u'.');
}

}  // namespace

QString TPath::ChangeExtension(const QString& path, const QString& ext)
{
    const qsizetype start = fileNameStart(path);
    const QStringView name = QStringView(path).sliced(start);
    if (name.isEmpty())
        return path;
    const qsizetype dot = extensionDot(name);
    QString result = path.left(dot < 0 ? path.size() : start + dot);
    if (!ext.isEmpty()) {
        if (!ext.startsWith(u'.'))
            result += u'.';
        result += ext;
    }
    return result;
}

QString TPath::GetFileNameWithoutExtension(const QString& path)
{
    const QStringView name = QStringView(path).sliced(fileNameStart(path));
    const qsizetype dot = extensionDot(name);
    return (dot < 0 ? name : name.first(dot)).toString();
}
