// The settings fields of a list record (a schedule, an SMS gateway, an e-mail receiver) as one
// table of rows, each naming its member and its default, in the order of the record's page. The
// defaults, equality and copying walk the table, so that a field is added in one place.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

template <class R>
struct TRecordField
{
    std::variant<bool R::*, int R::*, double R::*, std::string R::*> Member;
    // Of the member's type; a text's default is a literal.
    std::variant<bool, int, double, const char*> Default;
};

template <class R>
void InitialiseFields(R& record, std::span<const TRecordField<R>> fields)
{
    for (const TRecordField<R>& field : fields)
        std::visit(
            [&](auto R::*member) {
                using T = std::remove_cvref_t<decltype(record.*member)>;
                if constexpr (std::is_same_v<T, std::string>)
                    record.*member = std::get<const char*>(field.Default);
                else
                    record.*member = std::get<T>(field.Default);
            },
            field.Member);
}

template <class R>
bool SameFields(const R& a, const R& b, std::span<const TRecordField<R>> fields)
{
    for (const TRecordField<R>& field : fields)
        if (!std::visit([&](auto R::*member) { return a.*member == b.*member; }, field.Member))
            return false;
    return true;
}

template <class R>
void CopyFields(R& to, const R& from, std::span<const TRecordField<R>> fields)
{
    for (const TRecordField<R>& field : fields)
        std::visit([&](auto R::*member) { to.*member = from.*member; }, field.Member);
}
