// Access to host texts for other host areas (cabinets keep texts by value).
#pragma once

#include <HostAbi.h>

#include <string>

struct HostTextRecord {
    std::string bytes;
};
