#pragma once
// The settings file ravelmark.ini, which stands for the registry, and the data sources
// recorded in it.
#include <string>

// The installation's settings file: getFullPath("/") + "ravelmark.ini".
std::string settingsfilepath();
// A value of a section of the settings file; false when the file, section or name is absent
// or the value is empty. Section and names are compared without regard to case.
bool readsetting(const std::string& section, const std::string& name, std::string& value);
// Sets one value (the file is rewritten through a temporary file and a rename).
bool writesetting(const std::string& section, const std::string& name, const std::string& value);
// readsetting("brenvik", name, value); an empty name gives false.
bool readregvalue(const std::string& name, std::string& value);

// Registers data source `dsn` for `directory` in the [datasources] section of the settings
// file. A missing or unreadable directory shows "请安装Microsoft Visual Foxpro 6.0" ("！" in the
// launcher, see setdsnmessagesuffix) and gives false.
bool createodbcdsn(const std::string& dsn, const std::string& directory);
// The launcher's failure message ends in a full-width "！".
void setdsnmessagesuffix(const std::string& suffix);
