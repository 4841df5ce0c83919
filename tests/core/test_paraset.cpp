// The parameter set of read-all and write-all per product model: which parameters, in which order.

#include "model/paraset.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Reduces the items to their ids in list order, so a comparison checks the order too and a failure
// prints readable numbers.
std::vector<int> Ids(const std::vector<const CParaSetItem*>& items) {
    std::vector<int> ids;
    for (const CParaSetItem* pItem : items)
        ids.push_back(pItem->byId);
    return ids;
}

TEST(ParaSet, ReadAndWriteOrderPerModel) {
    // The write list is not the read list cut short. It lacks the leading 84, 85, 2, 86, 87 and
    // puts 18 before 17 and 25 before 24. Parameters 89 and 90 are read in all rows but written
    // only in those with output type 0.
    const struct {
        const char* pszModel;
        int nSwitchType;
        int nOutputType;
        std::vector<int> read;
        std::vector<int> write;
    } kCases[] = {
        {"压力开关",
         0,
         0,
         {84, 85, 2, 86, 87, 1, 29, 30, 89, 90, 10, 15, 16, 17, 18, 19, 22, 23, 24, 25, 26},
         {1, 29, 30, 89, 90, 10, 15, 16, 18, 17, 19, 22, 23, 25, 24, 26}},
        {"压力开关",
         1,
         2,
         {84, 85, 2, 86, 87, 1, 29, 30, 89, 90, 10, 15, 16, 17, 18, 19},
         {1, 29, 30, 10, 15, 16, 18, 17, 19}},
        {"多参数字传感器", 0, 1, {84, 85, 2, 86, 87, 1, 29, 30, 115, 116, 3, 89, 90, 10}, {1, 29, 30, 10}},
        {"温度/液位/压力变送器", 0, 0, {84, 85, 2, 86, 87, 1, 29, 30, 89, 90, 10}, {1, 29, 30, 89, 90, 10}},
    };
    CmyProductorPara para;
    for (const auto& c : kCases) {
        // The list functions are not given para, yet their result depends on the model, so the
        // name has to be set before they are called.
        para.SetChanPinName(c.pszModel);
        EXPECT_EQ(Ids(ParaSetReadItems(c.nSwitchType)), c.read) << c.pszModel << c.nSwitchType;
        EXPECT_EQ(Ids(ParaSetWriteItems(c.nSwitchType, c.nOutputType)), c.write) << c.pszModel << c.nSwitchType;
    }
}

// Each item keeps its value in its own model field; codes keep the integer part.
TEST(ParaSet, ItemsKeepTheirValuesInTheirFields) {
    CmyProductorPara para;
    para.SetChanPinName("压力开关");
    const std::vector<const CParaSetItem*> items = ParaSetReadItems(0);
    // All values are set before any is read back, so two items sharing a field would show the
    // later value. Each item gets its own number.
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i]->fnSet(para, static_cast<float>(i) + 1.5f);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The third item is set to 3.5 and reads back as 3 if it is a code, otherwise as 3.5.
        const float fWant = items[i]->bCode ? static_cast<float>(i + 1) : static_cast<float>(i) + 1.5f;
        EXPECT_EQ(items[i]->fnGet(para), fWant) << items[i]->pszName;
    }
    // Cut towards zero, not rounded down to -3. A value too large for an int gives the largest
    // int, where a plain cast would be undefined.
    EXPECT_EQ(ParaCode(-2.7f), -2);
    EXPECT_EQ(ParaCode(1e20f), std::numeric_limits<int>::max());
}

} // namespace
