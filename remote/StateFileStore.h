// The folder that MMEMory stores configurations in and loads them from, as
// seen from the network: a name becomes a path only when it is a plain file
// name that every system accepts, and a path is used only when nothing at it
// leads elsewhere (no symbolic link, junction or special file is followed or
// replaced).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vornalis::remote {

class StateFileStore {
public:
    // The extension Save forces on configuration files, without its dot.
    static constexpr std::string_view kExtension = "RFSwitchConfig";

    // folder: UTF-8, as the command line named it.
    explicit StateFileStore(std::string folder) : fFolder(std::move(folder)) {}

    // Why a name is refused (-257), or empty when it is a permitted name:
    // not empty, valid UTF-8, no folder separators, no ":", no control
    // characters and none of < > " | ? *, no "..", not starting with "." or
    // a space, not ending with a space or ".", and not a Windows device name
    // (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9 and COM or LPT
    // with a superscript 1, 2 or 3, in any case, with or without an
    // extension).
    static std::string nameError(std::string_view name);

    // The file a name stands for: the name in the folder, with its extension
    // replaced by (or extended with) kExtension, as Save does.
    std::string pathOf(std::string_view name) const;

    enum class Use { Store, Load };
    struct Checked {
        // 0, -257 (the name; for a store also Default), -256 (missing on
        // load) or -250 (a link or special file)
        int error = 0;
        std::string detail;  // for the error
        std::string path;    // when error is 0
    };
    // The name's path once the name and what is at the path are checked. A
    // store never names Default (any case, any extension): the program
    // reads the station's rules from Default.RFSwitchConfig and never
    // writes it.
    Checked check(std::string_view name, Use use) const;

private:
    std::string fFolder;
};

}  // namespace vornalis::remote
