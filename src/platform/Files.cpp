#include "platform/Files.h"

#include <unistd.h>

#include <cerrno>

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }
