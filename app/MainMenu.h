#pragma once
// The main window's menu bar, put together here in its order, left to
// right:
//
//   COM port       the window's own menu (TPDin, editor/PortMenu.h): COM1 to
//                  COM4, the serial devices present, the network ports chosen
//                  before, "Netværksport...", and "Simuleret modul" with a
//                  module of each type, to which this adds
//                  "Ind- og udgange..." and "Simuleret anlæg..."
//   Vis            Trafik, Modullog, Måleværdier
//   Indstillinger  Kontrollér efter programmering, Sluk udgange ved EXIT TEST,
//                  Fælles modullog..., Tekniker...
//   Anlæg          Åbn anlæg..., Seneste anlæg, Vis anlæg, Linjetest
//
// Each item is kept where its owner names it (TPDin's Vis and Indstillinger,
// TDinProgram's Trafik, TPlanWork's Anlaeg ...) and does what its owner
// does; a window an item opens is built when first opened.

class TDinProgram;

// Once, by start-up, after the plan's work is made.
void BuildMainMenu(TDinProgram& Program);
