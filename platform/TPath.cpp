#include "platform/TPath.h"

#include <QStringView>

namespace {

qsizetype fileNameStart(QStringView path)
{
    qsizetype i = path.size();
    while (i > 0 && path[i - 1] != u'/' && path[i - 1] != u'\\')
        --i;
    return i;
}

// Index in `name` of the dot that starts its extension, or -1.
qsizetype extensionDot(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return -1;
    for (qsizetype i = 0; i < dot; ++i) {
        if (name[i] != u'.')
            return dot;
    }
    return -1;  // only leading dots: a hidden file's name, not an extension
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
