/*
 * Byte offsets, flags and sizes for Jet 4 pages: page type codes, header fields, the data-page row
 * table, table-definition layout, usage maps, long-value lengths and the catalog page. The file
 * holds only constants and no code.
 */
#pragma once
// Jet 4 layout constants.
#include <cstdint>

namespace jet::fmt {

// The usage-map bit count below is derived from this size.
constexpr std::uint32_t kPageSize = 4096;

// Page types (first byte of a page).
constexpr std::uint8_t kPageHeader = 0x00;
constexpr std::uint8_t kPageData = 0x01;
constexpr std::uint8_t kPageTableDef = 0x02;
constexpr std::uint8_t kPageIndexNode = 0x03;
constexpr std::uint8_t kPageIndexLeaf = 0x04;
constexpr std::uint8_t kPageUsageMap = 0x05;

// Header page.
constexpr std::uint32_t kHeaderVersion = 0x14;
// The masked range runs from 0x18 for 128 bytes, through 0x97, so it covers the code page,
// encoding key, password, sort order and creation date fields that follow.
constexpr std::uint32_t kHeaderMaskStart = 0x18;
constexpr std::uint32_t kHeaderMaskLength = 128;
constexpr std::uint32_t kHeaderCodePage = 0x3C;
constexpr std::uint32_t kHeaderEncodingKey = 0x3E;
constexpr std::uint32_t kHeaderPassword = 0x42;
constexpr std::uint32_t kHeaderPasswordLength = 40;
constexpr std::uint32_t kHeaderSortOrder = 0x6E;
constexpr std::uint32_t kHeaderCreationDate = 0x72;

// Data pages.
constexpr std::uint32_t kDataFreeSpace = 2;
constexpr std::uint32_t kDataOwner = 4;
constexpr std::uint32_t kDataRowCount = 12;
constexpr std::uint32_t kDataRowTable = 14;
// The low 13 bits of a row-table entry give the row's offset; 0x1FFF = 8191 spans the 4096-byte
// page, and the top bits are left for the flags below.
constexpr std::uint16_t kRowOffsetMask = 0x1FFF;
// Row flags: both = deleted; 0x4000 alone = a stub pointing to where the row lives now; 0x8000
// alone = that new place.
constexpr std::uint16_t kRowDeleted = 0x8000;
constexpr std::uint16_t kRowOverflow = 0x4000;

// Table-definition pages.
constexpr std::uint32_t kTdefNextPage = 4;
constexpr std::uint32_t kTdefLength = 8;
constexpr std::uint32_t kTdefRowCount = 16;
constexpr std::uint32_t kTdefAutoNumber = 20;
constexpr std::uint32_t kTdefAutoNumberFlag = 24;
constexpr std::uint32_t kTdefComplexAutoNumber = 28;
constexpr std::uint32_t kTdefTableType = 40;
constexpr std::uint32_t kTdefMaxColumns = 41;
constexpr std::uint32_t kTdefVarColumns = 43;
constexpr std::uint32_t kTdefColumnCount = 45;
constexpr std::uint32_t kTdefIndexCount = 47;
constexpr std::uint32_t kTdefRealIndexCount = 51;
constexpr std::uint32_t kTdefOwnedPages = 55;
constexpr std::uint32_t kTdefFreePages = 59;
// The header ends right after the 4-byte free-pages field: 59 + 4 = 63.
constexpr std::uint32_t kTdefHeaderEnd = 63;
constexpr std::uint32_t kTdefContinuationHeader = 8;
constexpr std::uint32_t kRealIndexCountSize = 12;
constexpr std::uint32_t kColumnEntrySize = 25;
constexpr std::uint32_t kRealIndexSize = 52;
constexpr std::uint32_t kLogicalIndexSize = 28;

// Usage maps.
constexpr std::uint8_t kMapInline = 0x00;
constexpr std::uint8_t kMapReference = 0x01;
// A referenced map page spends all but its first 4 bytes on bits: (4096 - 4) * 8 = 32736 pages per
// map page.
constexpr std::uint32_t kMapPageBits = (kPageSize - 4) * 8;

// Long values.
constexpr std::uint32_t kLongValueHeader = 12;
constexpr std::uint32_t kLongValueInline = 0x80000000u;
constexpr std::uint32_t kLongValueSingle = 0x40000000u;
// The low 30 bits hold the length, and the two flags above sit in the top two bits.
constexpr std::uint32_t kLongValueLengthMask = 0x3FFFFFFFu;

// Catalog.
constexpr std::uint32_t kCatalogPage = 2;
constexpr std::int32_t kTablesContainer = 0x0F000001;

} // namespace jet::fmt
