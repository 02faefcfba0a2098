// TSet<E>: the host's "set of enumeration" over an enum whose members are
// 0..63, stored as a bit mask. Form files write sets as [a, b].
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace host {

// Keeps a set of enumeration members in one 64-bit word, member n at bit n, so union, difference
// and intersection are single mask operations. The operators +, - and * return new sets, while
// Include, Exclude and the compound forms change the set in place and return it. FromBits and
// ToBits pass the raw mask through unchecked.
template <class E>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet holds members of an enumeration");

 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> Members) {
    for (E m : Members) Bits |= Bit(m);
  }
  static constexpr TSet FromBits(uint64_t B) {
    TSet s;
    s.Bits = B;
    return s;
  }
  constexpr uint64_t ToBits() const { return Bits; }

  constexpr bool Contains(E M) const { return (Bits & Bit(M)) != 0; }
  constexpr bool Empty() const { return Bits == 0; }
  constexpr TSet& Include(E M) {
    Bits |= Bit(M);
    return *this;
  }
  constexpr TSet& Exclude(E M) {
    Bits &= ~Bit(M);
    return *this;
  }
  constexpr TSet operator+(TSet O) const { return FromBits(Bits | O.Bits); }
  constexpr TSet operator-(TSet O) const { return FromBits(Bits & ~O.Bits); }
  constexpr TSet operator*(TSet O) const { return FromBits(Bits & O.Bits); }
  constexpr TSet& operator+=(TSet O) {
    Bits |= O.Bits;
    return *this;
  }
  constexpr TSet& operator-=(TSet O) {
    Bits &= ~O.Bits;
    return *this;
  }
  constexpr bool operator==(const TSet&) const = default;

 private:
  // The ordinal must be 0 to 63, since a wider shift is undefined; member 3 gives 8.
  static constexpr uint64_t Bit(E M) { return uint64_t{1} << static_cast<unsigned>(M); }
  uint64_t Bits = 0;
};

}  // namespace host
