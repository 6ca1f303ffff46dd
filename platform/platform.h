// The contract between the program core and the machine it runs on: the
// console, the 640 x 480 16-colour screen, the keyboard, the clock, the command
// tail, the speaker, a password and a cipher, inflating and deflating
// compressed data, the host's clipboard, the end of the program, the fault
// report, software interrupts and far memory. The core includes no
// OS, SDL or library header; it knows the world only through this class, in its own types.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/key_record.h"
#include "platform/pointer_shape.h"
#include "platform/types.h"

namespace kestrel {

// What the host's input wait may wake up for.
enum class InputWait {
  keyboard,             // only a keystroke ends the wait early
  keyboard_or_network,  // a keystroke or bytes arriving from the driver
};

// What one inflate call did with the bytes it was given.
enum class InflateStatus {
  ok,      // the stream goes on: more input may bring more output
  ended,   // the compressed stream's own end was reached; nothing more follows
  failed,  // the data is not a valid stream; the stream is useless from now on
};
struct InflateResult {
  std::size_t consumed = 0;  // input bytes taken, from the front
  std::size_t produced = 0;  // output bytes written, from the front
  InflateStatus status = InflateStatus::ok;
  BytesView reason;  // when failed: why, in a few words, until the stream is reset or closed
};

// What one deflate call did with the bytes it was given.
struct DeflateResult {
  std::size_t consumed = 0;  // input bytes taken, from the front
  std::size_t produced = 0;  // output bytes written, from the front
  bool ended = false;        // the stream's end has been written whole
  bool failed = false;       // the stream is useless from now on
};

// What the host's clipboard had to say since it was last asked.
struct ClipboardChange {
  bool changed = false;  // something new was copied on the host
  std::size_t size = 0;  // its length in bytes, UTF-8
  Bytes text;            // the text itself, when size is within the limit asked for
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Console ---------------------------------------------------------------
  // Writes the bytes at the cursor; control bytes act as a PC console's do.
  virtual void print_text(BytesView text) = 0;
  // print_text, then a new line.
  virtual void print_line(BytesView text) = 0;
  // Writes each byte at the cursor as its code page 437 glyph, control bytes
  // too, as a write straight into video memory shows them: nothing rings and
  // the cursor only steps on. For text a server chose.
  virtual void print_glyphs(BytesView text) = 0;
  // A sign place (blank or "-"), the digits and one trailing blank; no new line.
  virtual void print_number(std::int16_t value) = 0;
  // Writes the prompt unchanged and returns the typed line whole (maybe empty);
  // the cursor then stands at the start of the next line.
  virtual Bytes read_line(BytesView prompt) = 0;
  // As read_line; empty gives 0; other text gives "Redo from start" and the
  // prompt again; a number beyond -32768..32767 gives "Overflow" first.
  virtual std::int16_t read_integer(BytesView prompt) = 0;
  // Blank text screen, cursor at row 1, column 1.
  virtual void clear_screen() = 0;
  // 80 x 25 text.
  virtual void set_text_mode() = 0;
  // Colour of later text: foreground 0-15 and, when given, the background.
  virtual void set_colour(std::int16_t foreground, std::optional<std::int16_t> background) = 0;
  // Moves the cursor; row and column count from 1.
  virtual void locate(std::int16_t row, std::int16_t column) = 0;

  // --- Graphics --------------------------------------------------------------
  // 640 x 480, colour indexes 0-15, 80 x 30 text cells of 8 x 16, default palette.
  virtual void set_graphics_mode() = 0;
  // The PC's 16 standard colours.
  virtual void reset_palette() = 0;
  // One pixel; nothing off screen; only the colour's low byte counts and
  // 16-255 are drawn as 15.
  virtual void plot_point(std::int16_t column, std::int16_t row, std::int16_t colour) = 0;
  // Points at columns column, column + 1, ... of one row, one per colour, as
  // that many plot_point calls from left to right would draw them; the last
  // column is at most 32767.
  virtual void plot_points(std::int16_t column, std::int16_t row,
                           std::span<const std::uint8_t> colours) {
    for (std::size_t i = 0; i < colours.size(); ++i)
      plot_point(static_cast<std::int16_t>(column + static_cast<int>(i)), row, colours[i]);
  }
  // Points at columns column, column + 1, ... of one row, pixel value v drawn
  // in colour table[v], as plot_points of those colours draws them; the last
  // column is at most 32767. By default the colours go to plot_points a piece
  // at a time; a screen that can look a row up as it stores it does so.
  virtual void plot_mapped_points(std::int16_t column, std::int16_t row,
                                  std::span<const std::uint8_t> pixels, const ColourTable& table);
  // A filled box, both corners included, in any order, clipped to the screen.
  virtual void fill_box(std::int16_t column1, std::int16_t row1, std::int16_t column2,
                        std::int16_t row2, std::int16_t colour) = 0;
  // The box with corners column1,row1 and column2,row2 (both included, in any
  // order) copied so that its top-left corner lands at to_column,to_row: each
  // pixel whose place and new place both lie on the screen takes the colour
  // its place had before the copy, however the two boxes overlap.
  virtual void copy_box(std::int16_t column1, std::int16_t row1, std::int16_t column2,
                        std::int16_t row2, std::int16_t to_column, std::int16_t to_row) = 0;
  // Index 0-15, rgb = red + 256 x green + 65536 x blue with components 0-63;
  // anything else raises "Illegal function call". Changes the screen at once.
  virtual void set_palette(std::int16_t index, std::int32_t rgb) = 0;

  // --- The pointer's shape --------------------------------------------------------
  // Whether the screen has a pointer of the host's own over it whose shape
  // set_pointer_shape chooses (a window's); false without one (headless, a
  // terminal), and by default.
  virtual bool can_shape_pointer() { return false; }
  // From now on the pointer over the screen looks like the shape, its colour
  // indexes through the palette as the picture's are; a shape of no size
  // hides it. Nothing happens where the screen has no such pointer.
  virtual void set_pointer_shape(const PointerShape& shape) { (void)shape; }

  // --- Keyboard, clock, command line, speaker ---------------------------------
  // Never waits: empty, one byte 1-255, or 0 and a scan code (Alt+Esc: 0, 1).
  virtual Bytes poll_key() = 0;
  // Under "/KEYS" instead of poll_key: the next keystroke with what the host
  // knows of it (key_record.h), including keys poll_key has no code for.
  virtual std::optional<KeyRecord> poll_key_record() {
    Bytes key = poll_key();
    if (key.empty()) return std::nullopt;
    return KeyRecord{std::move(key)};
  }
  // While hold is set, keystrokes wait where they are, in order (what the
  // keyboard has not given yet stays unread): poll_key hands out only an
  // Alt+Esc from among them, ahead of the rest, and a wait for input does not
  // end for the others. Cleared, they come in order again.
  virtual void hold_keystrokes(bool hold) = 0;
  // Seconds since midnight in steps of 1/100 s.
  virtual float clock_seconds() = 0;
  // The command tail: leading blanks dropped, a-z upper-cased, trailing blanks kept.
  virtual Bytes command_tail() = 0;
  virtual void beep() = 0;
  // A line of advice for the user beside the console, never on the
  // program's own screen (the host writes it to standard error).
  virtual void advise(BytesView line) = 0;

  // --- Password and cipher -----------------------------------------------------
  // Whether a password was saved before the start (a password file), to be
  // given to the server without asking for one.
  virtual bool password_saved() = 0;
  // The password's bytes raw, as typed (no conversion, no line end): the saved
  // one, handed over once, writing nothing; otherwise every keystroke typed so
  // far is dropped, the prompt written and one line read that is never shown.
  virtual Bytes read_password(BytesView prompt) = 0;
  // Encrypts each whole 8-byte block in place with DES in ECB mode under the
  // key as a standard DES takes it (parity bits ignored, weak keys used too).
  virtual void des_encrypt(const std::array<std::uint8_t, 8>& key,
                           std::span<std::uint8_t> blocks) = 0;

  // --- Inflating ---------------------------------------------------------------
  // A zlib (RFC 1950) stream is inflated through a handle: it keeps its
  // window and its place from call to call until it is reset or closed.
  // Opens a fresh stream; its handle is never 0; 0 when none can be had.
  virtual std::uint16_t inflate_open() = 0;
  // Inflates from input into output until the input is used up or the output
  // full (an ended or failed stream takes nothing more and stays so).
  virtual InflateResult inflate(std::uint16_t stream, std::span<const std::uint8_t> input,
                                std::span<std::uint8_t> output) = 0;
  // Makes the stream as a fresh one: no window, no failure, nothing pending.
  virtual void inflate_reset(std::uint16_t stream) = 0;
  // Frees the stream; its handle may be given out again.
  virtual void inflate_close(std::uint16_t stream) = 0;

  // --- Deflating ---------------------------------------------------------------
  // Opens a fresh zlib (RFC 1950) stream to compress into; never 0; 0 when
  // none can be had.
  virtual std::uint16_t deflate_open() = 0;
  // Compresses from input into output until the input is used up or the
  // output full; with finish, once all input is in, the stream's end is
  // written (ended) as room allows, a call at a time.
  virtual DeflateResult deflate(std::uint16_t stream, std::span<const std::uint8_t> input,
                                std::span<std::uint8_t> output, bool finish) = 0;
  // Frees the stream; its handle may be given out again.
  virtual void deflate_close(std::uint16_t stream) = 0;

  // --- The host's clipboard ------------------------------------------------------
  // Whether the host has a clipboard to share: a window shows the screen on a
  // display, or will once graphics mode begins.
  virtual bool clipboard_present() = 0;
  // Makes the text (UTF-8, no NUL) what the host's clipboard holds.
  virtual void set_clipboard(BytesView utf8) = 0;
  // Whether a text was copied on the host since the last call, once per copy
  // (never the program's own set_clipboard), and its length; the text comes
  // with it only when its length is at most limit.
  virtual ClipboardChange clipboard_change(std::size_t limit) = 0;

  // --- The end of the program ------------------------------------------------
  // Brings the start-up text mode back. The caller then unwinds the program
  // with its exit code (see end_program in fault.h); this returns.
  virtual void end_program() = 0;
  // Shows the fault and its place (segment:offset), awaits one key and brings
  // the start-up text mode back. The caller then unwinds with exit code 255.
  virtual void report_fault(BytesView message, std::uint16_t segment, std::uint16_t offset) = 0;

  // --- Interrupts and far memory ----------------------------------------------
  // Issues the interrupt with the block's registers; all ten come back in out.
  // A vector with nothing behind it returns the registers unchanged.
  virtual void software_interrupt(std::uint8_t vector, const RegisterBlock& in,
                                  RegisterBlock& out) = 0;
  virtual std::uint8_t read_far_byte(std::uint16_t segment, std::uint16_t offset) = 0;
  // The program's data segment and where receive_area and send_area lie in it.
  virtual DataSegment data_segment() = 0;
  // The program's own bytes of its data segment, from offset, length bytes.
  virtual std::span<std::uint8_t> data_bytes(std::uint16_t offset, std::size_t length) = 0;

  // --- The picture ---------------------------------------------------------------
  // The first complete picture of the view is on the screen: every pixel of
  // it drawn by rectangles received since the first update request. Told
  // once, under "/EOF", whose end of input waits for it, and under
  // "/SNAPSHOT" with a server, whose snapshot is that picture or none.
  virtual void picture_complete() = 0;

  // --- Pacing ------------------------------------------------------------------
  // Returns as soon as the input named is there, or after at most the given
  // milliseconds (a host may let a short wait for the network last somewhat
  // longer where more passes would only cost: its pacing is its own). A DOS
  // program may spin; a host program must not. Only the host's pacing: the
  // program's own logic never reads a clock through it.
  virtual void wait_for_input(int milliseconds, InputWait what) = 0;
};

}  // namespace kestrel
