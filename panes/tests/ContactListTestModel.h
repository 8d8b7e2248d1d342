#pragma once
// The contact list's model with a fixed client area that records what it
// tells its window; shared by the model's test files.
#include "panes/ContactListModel.h"

#include <string>
#include <vector>

namespace contactlist_test {

using TItem = CContactListModel::TItem;

class TestModel : public CContactListModel
{
public:
    TestModel() { SetClientRect(CRect(0, 0, 200, 100)); }
    struct TState
    {
        TItem* item;
        bool wasExpanded, isExpanded, wasSelected, isSelected;
    };
    std::vector<TState> states;
    int filterCleared = 0;
    int layoutChanges = 0;
    int dataChanges = 0;

    TItem* Contact(const char* key, int type = 1, const char* title = nullptr, int status = 7)
    {
        TItem* item = AddContactItem(key, type, title ? title : key, "", "", "", "");
        SetItemStatus(item, status);
        return item;
    }
    // Titles of a list in order, for comparisons.
    static std::string Titles(const TItemList& list)
    {
        std::string out;
        for (const TItem* item : list) {
            out += item->data->title.GetString();
            out += ',';
        }
        return out;
    }
    using CContactListModel::FlatList;
    using CContactListModel::RootList;
    using CContactListModel::ShownList;

protected:
    void OnItemState(TItem* item, bool wasExpanded, bool isExpanded, bool wasSelected,
                     bool isSelected) override
    {
        states.push_back({item, wasExpanded, isExpanded, wasSelected, isSelected});
    }
    void OnFilterCleared() override { ++filterCleared; }
    void OnLayoutChanged() override { ++layoutChanges; }
    void OnDataChanged(TItemData*) override { ++dataChanges; }
};

} // namespace contactlist_test
