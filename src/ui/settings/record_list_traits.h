// The list editor's traits for a settings record list: where the list and its current index live
// in the owning settings object, and the record's name, enabled and index fields.
#pragma once

#include "platform/exception.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

template <class R, class Owner>
struct TRecordListTraits
{
    using Record = R;

    std::function<Owner*()> GetOwner;  // null while the engine or its module is missing
    std::vector<std::unique_ptr<R>> Owner::*List = nullptr;
    int Owner::*Current = nullptr;
    std::string R::*NameField = nullptr;
    bool R::*EnabledField = nullptr;
    int R::*IndexField = nullptr;
    // A new record for Add, which then takes the name field's text as its name.
    std::function<std::unique_ptr<R>(Owner&, int index)> Make;
    std::function<bool(Owner&)> WritePage;
    // Takes the page's fields into a copy of the record being left for another one; unset: the
    // name field alone, the record's item captioned with it.
    std::function<void(R& copy)> TakeFieldsOnLeave;
    std::function<bool()> IsQuiet;
    // The rules a record's page edits must pass before Add or Modify keep them; none by default.
    std::function<std::string(R&)> Validate;
    std::function<void()> ScrollTimer;

    Owner& TheOwner()
    {
        Owner* owner = GetOwner ? GetOwner() : nullptr;
        if (!owner)
            throw Exception("Pointer to Quorvane main form is NULL");
        return *owner;
    }
    std::vector<std::unique_ptr<R>>& Records() { return TheOwner().*List; }
    int& CurrentIndex() { return TheOwner().*Current; }
    std::unique_ptr<R> NewRecord(int index) { return Make(TheOwner(), index); }
    std::string NameOf(const R& r) { return r.*NameField; }
    void SetName(R& r, const std::string& name) { r.*NameField = name; }
    int& IndexOf(R& r) { return r.*IndexField; }
    void SetEnabled(R& r, bool on) { r.*EnabledField = on; }
    bool WriteOwnerPage() { return WritePage(TheOwner()); }
    bool EngineReady() { return GetOwner && GetOwner(); }
    bool Quiet() { return IsQuiet && IsQuiet(); }
    std::string Invalid(R& r) { return Validate ? Validate(r) : std::string(); }
    void StartScrollTimer()
    {
        if (ScrollTimer)
            ScrollTimer();
    }
};
