#pragma once
// System description strings shared by the hierarchy and walk tests.
#include <string>

namespace description_strings {

// A desktop controller with a PCI Express switch leading to two chassis segments (one of them
// with a bridge behind it), a second identifier pair in front of one ":b", an empty bus, and
// devices with several functions. Buses: 0 root; 1 behind 08; 2 behind 00,08; 3 behind
// 40,00,08; 4 behind 48,00,08; 5 behind 00,48,00,08; 6 behind E0; 7 behind E4.
inline const std::string kDesktop =
    "b0=("
    "d0=[f0={8086&3E30;1A2B&0001}]"
    "d1=[f0={8086&1901:b1=("
    /**/
    "d0=[f0={10B5&8733:b2=("
    /*    */
    "d8=[f0={10B5&8733:b3=("
    /*          */
    "d0=[f0={1093&7A1C;1093&74C1}f1={1093&7A1D}]"
    /*          */
    "dF=[f0={1093&75A2}]"
    /*    */
    ")}]"
    /*    */
    "d9=[f0={10B5&8733:b4=("
    /*          */
    "d0=[f0={12D8&2304;1A2B&0002:b5=("
    /*                */
    "d2=[f0={1093&C4C4}]"
    /*          */
    ")}]"
    /*    */
    ")}]"
    /**/
    ")}]"
    ")}]"
    "d1C=[f0={8086&A338:b6=()}f4={8086&A33C:b7=(d0=[f0={10EC&8168;1043&85F2}])}]"
    "d1F=[f0={8086&A306}f3={8086&A348;1043&8694}f4={8086&A323}]"
    ")";

// `bridges` bridges, each the only function of device 0 on the bus of the one before, on buses
// 1, 2, ...: bridges + 1 nested bus bodies.
inline std::string Nested(int bridges) {
  std::string s = "b0=(";
  char element[64];
  for (int i = 1; i <= bridges; ++i) {
    std::snprintf(element, sizeof element, "d0=[f0={1A2B&3C4D:b%X=(", i);
    s += element;
  }
  for (int i = 0; i < bridges; ++i) {
    s += ")}]";
  }
  return s + ")";
}

}  // namespace description_strings
