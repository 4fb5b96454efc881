// The copy of a settings list that Cancel puts back: the pages add, change and delete items of the
// working list at once, so the list as it was when the pane opened (or was last saved) is kept
// aside with its selected index.
#pragma once

#include <memory>
#include <utility>
#include <vector>

template <class T>
using TOwnedList = std::vector<std::unique_ptr<T>>;

// Copies every item of the working list (deeply: an item copies what it owns) into the snapshot.
template <class T>
void TakeListSnapshot(const TOwnedList<T>& list, int index, TOwnedList<T>& saved, int& savedIndex)
{
    TOwnedList<T> copies;
    copies.reserve(list.size());
    for (const auto& item : list)
        copies.push_back(std::make_unique<T>(*item));
    saved = std::move(copies);
    savedIndex = index;
}

// The snapshot becomes the working list with its selected index; the edited items go and the
// snapshot is left empty until the next one is taken.
template <class T>
void RestoreListSnapshot(TOwnedList<T>& list, int& index, TOwnedList<T>& saved, int savedIndex)
{
    index = savedIndex;
    list.clear();
    list.swap(saved);
}
