// Errors raised when a configuration file cannot be read or written. The
// message names the file and the system's reason, e.g.
//   Cannot open file "/x/a.RFSwitchConfig". Permission denied
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

class EFileError : public std::exception {
public:
    explicit EFileError(const QString& message);

    const QString& Message() const noexcept { return message_; }
    // The message in UTF-8.
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// The file exists but could not be opened or read.
class EFileOpenError : public EFileError {
public:
    EFileOpenError(const QString& fileName, const QString& reason);
};

// The file could not be created or replaced.
class EFileCreateError : public EFileError {
public:
    EFileCreateError(const QString& fileName, const QString& reason);
};
