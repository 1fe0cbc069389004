/*
 * Moves whole files in and out of byte arrays without text mode, so line ends stay unchanged; a
 * short write counts as failure.
 */
#include "TestSupport.h"

#include <QFile>

namespace testsupport {

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

}  // namespace testsupport
