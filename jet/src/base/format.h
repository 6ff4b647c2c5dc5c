#pragma once
// Jet 4 layout constants.
#include <cstdint>

namespace jet::fmt {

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
constexpr std::uint16_t kRowOffsetMask = 0x1FFF;
// Row flags: both = deleted; 0x4000 alone = a stub pointing to where the row lives now; 0x8000
// alone = that new place.
constexpr std::uint16_t kRowDeleted = 0x8000;
constexpr std::uint16_t kRowOverflow = 0x4000;

// Table-definition pages. The definition is one byte string laid over a chain of pages: the
// first page carries it from byte 0, each continuation page from byte 8 after its own page kind,
// signature and next-page field. The header fields below are offsets into the joined string.
constexpr std::uint8_t kPageSignature = 0x01; // byte 1 of definition and index pages
constexpr std::uint32_t kTdefFreeSpace = 2;
constexpr std::uint32_t kTdefNextPage = 4;
constexpr std::uint32_t kTdefLength = 8; // bytes of the whole definition, its header included
constexpr std::uint32_t kTdefTableNumber = 12;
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
constexpr std::uint32_t kTdefHeaderEnd = 63;
constexpr std::uint32_t kTdefContinuationHeader = 8;

// After the header, in this order: one count entry per real index, one entry per column, the
// column names, one entry per real index, one per logical index, the index names, then the
// long-value columns' usage maps closed by kTdefTailEnd.

// Count entry of a real index.
constexpr std::uint32_t kRealIndexCountSize = 12;
constexpr std::uint32_t kRealCountUnknown1 = 0;
constexpr std::uint32_t kRealCountUniqueEntries = 4;
constexpr std::uint32_t kRealCountUnknown2 = 8;

// Column entry.
constexpr std::uint32_t kColumnEntrySize = 25;
constexpr std::uint32_t kColType = 0;
constexpr std::uint32_t kColTableNumber = 1;
constexpr std::uint32_t kColNumber = 5;
constexpr std::uint32_t kColVarIndex = 7;
constexpr std::uint32_t kColNumber2 = 9;    // the column number again (Access writes it plus one)
constexpr std::uint32_t kColSortOrder = 11; // text: sort order; Numeric: precision, then scale
constexpr std::uint32_t kColPrecision = 11;
constexpr std::uint32_t kColScale = 12;
constexpr std::uint32_t kColSortVersion = 13;
constexpr std::uint32_t kColFlags = 15;
constexpr std::uint32_t kColExtraFlags = 16;
constexpr std::uint32_t kColUnknown17 = 17;
constexpr std::uint32_t kColFixedOffset = 21;
constexpr std::uint32_t kColLength = 23;

// Names: a 2-byte length in bytes, then UCS-2 text.
constexpr std::uint32_t kNameLengthSize = 2;

// Real index entry: up to ten (column number, order) slots, unused ones holding column 0xFFFF.
constexpr std::uint32_t kRealIndexSize = 52;
constexpr std::uint32_t kRealIndexLead = 0;
constexpr std::uint32_t kRealIndexColumns = 4;
constexpr std::uint32_t kRealIndexColumnSlot = 3;
constexpr std::uint32_t kRealIndexColumnOrder = 2; // within a slot; bit 0 set = ascending
constexpr std::uint32_t kRealIndexMaxColumns = 10;
constexpr std::uint16_t kRealIndexNoColumn = 0xFFFF;
constexpr std::uint32_t kRealIndexUsageMap = 34;
constexpr std::uint32_t kRealIndexFirstPage = 38;
constexpr std::uint32_t kRealIndexUnknown42 = 42;
constexpr std::uint32_t kRealIndexFlags = 46;
constexpr std::uint32_t kRealIndexTrailing = 47;
constexpr std::uint32_t kRealIndexTrailingSize = 5;

// Logical index entry.
constexpr std::uint32_t kLogicalIndexSize = 28;
constexpr std::uint32_t kLogicalIndexLead = 0;
constexpr std::uint32_t kLogicalIndexNumber = 4;
constexpr std::uint32_t kLogicalIndexReal = 8;
constexpr std::uint32_t kLogicalIndexRelatedType = 12;
constexpr std::uint32_t kLogicalIndexRelatedIndex = 13;
constexpr std::uint32_t kLogicalIndexRelatedPage = 17;
constexpr std::uint32_t kLogicalIndexUpdateFlags = 21; // bit 0 = cascade
constexpr std::uint32_t kLogicalIndexDeleteFlags = 22; // bit 0 = cascade
constexpr std::uint32_t kLogicalIndexKind = 23;        // 1 primary key, 2 foreign key
constexpr std::uint32_t kLogicalIndexTrail = 24;

// Usage maps of a long-value (memo, OLE) column, after the index names.
constexpr std::uint32_t kLongValueMapsSize = 10;
constexpr std::uint32_t kLongValueMapsColumn = 0;
constexpr std::uint32_t kLongValueMapsOwned = 2;
constexpr std::uint32_t kLongValueMapsFree = 6;
constexpr std::uint16_t kTdefTailEnd = 0xFFFF;

// Index pages (kinds kPageIndexNode and kPageIndexLeaf). Free space and owner as on data pages.
// Entries are packed from kIndexEntries; bit n of the mask marks an entry ending n bytes in.
// Every entry after the first leaves out the prefix the page's entries share.
constexpr std::uint32_t kIndexPrevPage = 12;
constexpr std::uint32_t kIndexNextPage = 16;
constexpr std::uint32_t kIndexTailPage = 20;
constexpr std::uint32_t kIndexPrefixLength = 24;
constexpr std::uint32_t kIndexEntryMask = 27;
constexpr std::uint32_t kIndexEntryMaskLength = 453;
constexpr std::uint32_t kIndexEntries = kIndexEntryMask + kIndexEntryMaskLength; // 0x1E0
// An entry is its key, then the row pointer (3-byte page, row byte) big-endian; node entries
// add the child page, big-endian too.
constexpr std::uint32_t kIndexLeafTrailer = 4;
constexpr std::uint32_t kIndexNodeTrailer = 8;

// Usage maps.
constexpr std::uint8_t kMapInline = 0x00;
constexpr std::uint8_t kMapReference = 0x01;
constexpr std::uint32_t kMapPageBits = (kPageSize - 4) * 8;

// Long values.
constexpr std::uint32_t kLongValueHeader = 12;
constexpr std::uint32_t kLongValueInline = 0x80000000u;
constexpr std::uint32_t kLongValueSingle = 0x40000000u;
constexpr std::uint32_t kLongValueLengthMask = 0x3FFFFFFFu;

// Catalog.
constexpr std::uint32_t kCatalogPage = 2;
constexpr std::int32_t kTablesContainer = 0x0F000001;

} // namespace jet::fmt
