/*
 * Checks how CMachineId picks a network adapter from a table and how it caches the address it
 * found. The first test calls the static choice directly on rows made by Adapter; the others plug
 * in Table::Read as the table source, so the rows are fixed and the scans can be counted.
 */
#include "kernel/MachineId.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Row = CMachineId::TAdapterRow;

Row Adapter(const char* description, uint32_t type, uint32_t status, std::vector<uint8_t> address)
{
    Row row;
    row.description = description;
    row.type = type;
    row.operStatus = status;
    row.physicalAddress = std::move(address);
    return row;
}

const std::vector<uint8_t> kA = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const std::vector<uint8_t> kB = {0xAC, 0xDE, 0x48, 0x00, 0x11, 0x22};

struct Table
{
    std::vector<Row> rows;
    bool readable = true;
    int reads = 0;
    // The Table comes back through the opaque pointer, so it must outlive the lookups. The rows
    // are copied even when the read reports failure.
    static bool Read(void* self, std::vector<Row>& rows)
    {
        auto* table = static_cast<Table*>(self);
        ++table->reads;
        rows = table->rows;
        return table->readable;
    }
};

} // namespace

// The expected value is an index into rows, or -1 if none qualifies. In the first case the
// operational row 1 beats the down row 0; a down row that stands alone is still taken.
TEST(MachineIdChoice, RulesOfTheAdapterTable)
{
    struct Case
    {
        const char* title;
        std::vector<Row> rows;
        int chosen;
    } cases[] = {
        {"first down, second operational", {Adapter("eth0", 6, 2, kA), Adapter("eth1", 6, 5, kB)}, 1},
        {"two operational: the first", {Adapter("eth0", 6, 5, kA), Adapter("wlan", 71, 5, kB)}, 0},
        {"only a down one", {Adapter("eth0", 6, 2, kA)}, 0},
        {"prefix 0x01 does not qualify", {Adapter("eth0", 6, 5, {0x01, 1, 2, 3, 4, 5})}, -1},
        {"wan miniport in any case is skipped", {Adapter("WAN Miniport (IP)", 6, 5, kA)}, -1},
        {"wAn MiNiPoRt", {Adapter("wAn MiNiPoRt x", 71, 5, kA), Adapter("eth", 6, 2, kB)}, 1},
        {"short description qualifies", {Adapter("wan", 6, 5, kA)}, 0},
        {"loopback type", {Adapter("lo", 24, 5, kA)}, -1},
        {"address not six bytes", {Adapter("eth0", 6, 5, {0x00, 1, 2, 3, 4, 5, 6, 7})}, -1},
        {"empty table", {}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMachineId::ChooseAdapter(c.rows), c.chosen) << c.title;
}

TEST(MachineIdCache, TextsCacheAndInvalidation)
{
    CMachineId id;
    Table table;
    table.rows = {Adapter("eth0", 6, 5, kA)};
    id.SetTableSource(Table::Read, &table);

    EXPECT_EQ(std::string(id.GetMacText(0)), "001122334455");
    EXPECT_EQ(std::string(id.GetMacText('-')), "00-11-22-33-44-55");
    EXPECT_EQ(table.reads, 1); // cached

    table.rows = {Adapter("eth1", 71, 5, kB)};
    // The table holds kB by now, but the cached kA is still what gets formatted, until Invalidate
    // forces a second read.
    EXPECT_EQ(std::string(id.GetMacText(':')), "00:11:22:33:44:55");
    id.Invalidate();
    EXPECT_EQ(std::string(id.GetMacText(':')), "AC:DE:48:00:11:22");
    EXPECT_EQ(table.reads, 2);

    // A buffer shorter than six bytes gets the leading ones: of AC DE 48 00 11 22, the third lands
    // in small[2].
    uint8_t small[3] = {9, 9, 9};
    EXPECT_TRUE(id.GetMacAddress(small, 3));
    EXPECT_EQ(small[2], 0x48);
}

TEST(MachineIdCache, NothingQualifiesGivesZerosAndScansAgain)
{
    CMachineId id;
    Table table;
    table.rows = {Adapter("WAN Miniport", 6, 5, kA)};
    id.SetTableSource(Table::Read, &table);
    uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(id.GetMacAddress(address, 6));
    EXPECT_EQ(std::vector<uint8_t>(address, address + 6), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(std::string(id.GetMacText(0)), "");
    // Both calls above scanned a readable table without a match; now the source itself fails,
    // which makes the third read.
    table.readable = false;
    EXPECT_FALSE(id.GetMacAddress(address, 6));
    EXPECT_EQ(table.reads, 3); // nothing was cached
}
