#pragma once
// An ordered list with a lock for compound use by its callers, "pop"
// operations that remove an item and hand it back, and an owning mode in
// which the list releases its items when it is cleared or destroyed.
//
// TSimpleList<T> releases nothing itself (its FreeItem is empty);
// TClassSimpleList<T> holds T* and deletes the items it still holds.
#include "platform/Exceptions.h"
#include "platform/Monitor.h"

#include <vector>

template <class T> class TSimpleList {
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    TSimpleList() = default;
    // Items may be owned: copying would release them twice.
    TSimpleList(const TSimpleList&) = delete;
    TSimpleList& operator=(const TSimpleList&) = delete;

    // A descendant that overrides FreeItem must call ReleaseAndEmpty() in its
    // own destructor: by the time this one runs, its FreeItem is gone.
    virtual ~TSimpleList() { ReleaseAndEmpty(); }

    // --- plain list operations ---
    int Add(const T& AItem) {
        FItems.push_back(AItem);
        return Count() - 1;
    }
    // Removes position AIndex; later items move down one place.
    void Delete(int AIndex) {
        CheckIndex(AIndex);
        FItems.erase(FItems.begin() + AIndex);
    }
    // Empties the list without releasing anything.
    void Clear() {
        FItems.clear();
        FItems.shrink_to_fit();
    }
    int Count() const { return static_cast<int>(FItems.size()); }
    T& operator[](int AIndex) {
        CheckIndex(AIndex);
        return FItems[static_cast<size_t>(AIndex)];
    }
    const T& operator[](int AIndex) const {
        CheckIndex(AIndex);
        return FItems[static_cast<size_t>(AIndex)];
    }
    iterator begin() { return FItems.begin(); }
    iterator end() { return FItems.end(); }
    const_iterator begin() const { return FItems.begin(); }
    const_iterator end() const { return FItems.end(); }

    // --- lock: nothing here takes it; callers bracket compound use ---
    void Lock() { FLock.Enter(); }
    // Raises Exception when the calling thread does not hold the lock.
    void Unlock() { FLock.Exit(); }

    // --- pops: the item leaves the list and is never released by it ---
    T PopFirst() { return PopByIndex(0); }
    T PopLast() { return PopByIndex(Count() - 1); }
    // Outside 0..Count-1: the empty value of T, and the list is unchanged.
    T PopByIndex(int AIndex) {
        if (AIndex < 0 || AIndex > Count() - 1)
            return T{};
        T item = FItems[static_cast<size_t>(AIndex)];
        FItems.erase(FItems.begin() + AIndex);
        return item;
    }

    // The release step, then Clear (the storage is given back).
    void ClearAndFreeAllItems() {
        ReleaseItems();
        Clear();
    }

    // An index cursor kept for the list's user; the list never moves it
    // except in the release step.
    int CurIndexPos() const { return FCurIndexPos; }
    void SetCurIndexPos(int AValue) { FCurIndexPos = AValue; }

protected:
    // Releases one item; nothing to do for plain values.
    virtual void FreeItem(T& AItem) { (void)AItem; }

    // While set, ClearAndFreeAllItems and the destructor release the items.
    bool FNeedFreeItem = true;

    // The release step: the items stay in the list; the caller empties it.
    void ReleaseItems() {
        if (!FNeedFreeItem)
            return;
        FCurIndexPos = -1;
        for (T& item : FItems)
            FreeItem(item);
    }
    // For destructors: release, then drop the (now dead) items.
    void ReleaseAndEmpty() {
        ReleaseItems();
        FItems.clear();
    }

private:
    void CheckIndex(int AIndex) const {
        if (AIndex < 0 || AIndex >= Count())
            throw Exception(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    }

    std::vector<T> FItems;
    int FCurIndexPos = -1;
    TMonitor FLock;
};

// The owning variant for object items: deletes every item it still holds when
// cleared with ClearAndFreeAllItems or destroyed. A popped item belongs to
// whoever popped it.
template <class T> class TClassSimpleList : public TSimpleList<T*> {
public:
    TClassSimpleList() = default;
    ~TClassSimpleList() override { this->ReleaseAndEmpty(); }

protected:
    void FreeItem(T*& AItem) override {
        delete AItem; // null is passed over
        AItem = nullptr;
    }
};
