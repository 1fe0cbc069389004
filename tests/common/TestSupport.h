// Small helpers shared by the test programs.
#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFileBytes(const QString& path);
// Writes bytes to a file, replacing it; returns false when it cannot.
bool writeFileBytes(const QString& path, const QByteArray& bytes);

}  // namespace testsupport
