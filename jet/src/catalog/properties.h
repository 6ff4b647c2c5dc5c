#pragma once
// Object properties as Access keeps them in MSysObjects.LvProp: "MR2\0", then blocks of property
// names, of the object's own properties and of each column's properties.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet {

struct Property {
    std::string name;      // UTF-8
    std::uint8_t type = 0; // column-type code of the value
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> value;
};

struct PropertyBlock {
    std::uint16_t kind = 0; // 0 the object, 1 a column
    std::string name;       // column name for column blocks
    std::vector<Property> properties;
    const Property* find(std::string_view name) const;
};

std::vector<PropertyBlock> parseProperties(std::span<const std::uint8_t> blob);

} // namespace jet
