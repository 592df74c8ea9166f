// dacbench._core: what needs no board. The ramp record, the status block,
// status layouts and the byte-text readers and writers, over the same C++ as
// the window and dacctl.
#include "Arguments.h"

#include "C6Protocol.h"
#include "LayoutFile.h"
#include "Setup.h"
#include "StatusBlock.h"
#include "StatusLayout.h"
#include "Text.h"

#include "ByteText.h"

#ifdef DACBENCH_USB_SETTINGS
#include "BoardSettings.h"
#endif

#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstddef>
#include <exception>
#include <optional>
#include <span>
#include <string>

using namespace dacbench;

namespace py = pybind11;
using namespace dacbench::python;

namespace {

// A number or byte data as Python passed it, read by Arguments.h with the
// argument's name (so the message can name it). Signatures show them as
// `int` and `bytes`.
struct Int {
    py::handle object;
};
struct Data {
    py::handle object;
};

py::bytes ToBytes(std::span<const std::uint8_t> bytes)
{
    return py::reinterpret_steal<py::bytes>(NewBytes(bytes));
}

} // namespace

namespace pybind11::detail {

// Int and Data take any argument as it is; Arguments.h refuses what does
// not read.
template <typename Argument> struct pass_through_caster {
    bool load(handle source, bool)
    {
        value.object = source;
        return true;
    }
    static handle cast(const Argument &argument, return_value_policy, handle)
    {
        return argument.object.inc_ref();
    }
    operator Argument &() { return value; }
    template <typename> using cast_op_type = Argument &;

    Argument value;
};

template <> struct type_caster<Int> : pass_through_caster<Int> {
    static constexpr auto name = const_name("int");
};
template <> struct type_caster<Data> : pass_through_caster<Data> {
    static constexpr auto name = const_name("bytes");
};

} // namespace pybind11::detail

namespace {

// A block that does not fit its layout: StatusNotDecoded, a ValueError
// with the block's bytes and the reason.
struct NotDecoded {
    std::string message;
    std::vector<std::uint8_t> bytes;
    std::string reason;
};

// What Arguments.h throws, as Python errors: a refusal by the one mapping,
// a Python error as it was set; and a block that does not fit its layout as
// `notDecoded` (a ValueError) with the block's `data` and the `reason`.
// The translator is a plain function: the exception type lives here.
py::handle g_notDecoded;

void TranslateRefusals(py::handle notDecoded)
{
    g_notDecoded = notDecoded;
    py::register_local_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const frontend::Refusal &refusal) {
            SetValueError(refusal);
        } catch (const PythonError &) {
        } catch (const NotDecoded &e) {
            py::object error = g_notDecoded(e.message);
            error.attr("data") = ToBytes(e.bytes);
            error.attr("reason") = e.reason;
            PyErr_SetObject(g_notDecoded.ptr(), error.ptr());
        }
    });
}

c6::RampRecord MakeRecord(Int bias, Int amplitude, Int up, Int hold, Int down)
{
    return frontend::CheckRamp({.bias = Integer("bias", bias.object.ptr()),
                                .amplitude = Integer("amplitude", amplitude.object.ptr()),
                                .up = Integer("up", up.object.ptr()),
                                .hold = Integer("hold", hold.object.ptr()),
                                .down = Integer("down", down.object.ptr())});
}

c6::RampRecord DecodeRecord(Data data)
{
    const Bytes bytes(data.object.ptr());
    const auto span = bytes.span();
    if (span.size() != c6::RampRecord::kSize)
        throw py::value_error("a ramp record is " + std::to_string(c6::RampRecord::kSize) +
                              " bytes, not " + std::to_string(span.size()));
    return c6::RampRecord::Decode(span.first<c6::RampRecord::kSize>());
}

std::string Repr(const c6::RampRecord &r)
{
    return "RampRecord(bias=" + std::to_string(r.Bias) +
           ", amplitude=" + std::to_string(r.Amplitude) + ", up=" + std::to_string(r.RampDuration) +
           ", hold=" + std::to_string(r.HoldDuration) +
           ", down=" + std::to_string(r.OuttroDuration) + ")";
}

[[noreturn]] void RefuseBlock(const frontend::DecodedStatus &status)
{
    throw NotDecoded{.message = frontend::NotDecodedText(status),
                     .bytes = {status.bytes().begin(), status.bytes().end()},
                     .reason = status.reason()};
}

c6::StatusBlock DecodeBlock(Data data)
{
    const frontend::DecodedStatus status =
        frontend::StatusLayout::BuiltIn().Decode(Bytes(data.object.ptr()).span());
    if (!status.Ok())
        RefuseBlock(status);
    return *status.Block();
}

// A status layout as Python holds it: the layout and where it came from.
struct Layout {
    frontend::ChosenLayout chosen;
};

// The block in `data` decoded in the layout: the StatusBlock in the
// built-in layout, else a dict of the values by name.
py::object Decode(const Layout &layout, Data data)
{
    const frontend::DecodedStatus status =
        layout.chosen.layout->Decode(Bytes(data.object.ptr()).span());
    if (!status.Ok())
        RefuseBlock(status);
    if (const std::optional<c6::StatusBlock> block = status.Block())
        return py::cast(*block);
    py::dict values;
    const std::vector<frontend::StatusValue> &named = status.layout().values();
    for (std::size_t i = 0; i < named.size(); ++i)
        std::visit(
            [&](auto value) {
                if constexpr (std::is_same_v<decltype(value), std::string_view>)
                    values[py::str(named[i].name)] = py::str(std::string(value));
                else
                    values[py::str(named[i].name)] = value;
            },
            status.Read(i));
    return values;
}

Layout ChooseLayout(std::optional<std::string> option, std::optional<std::string> boardSetting,
                    std::string settingsFile)
{
    frontend::LayoutChoices choices =
        frontend::LayoutChoices::Of(std::move(option), {.file = std::move(boardSetting),
                                                        .settingsFile = std::move(settingsFile)});
    choices.optionName = "open(layout=...)";
    try {
        return {frontend::ChooseLayout(choices)};
    } catch (const frontend::LayoutError &e) {
        throw py::value_error(e.what());
    }
}

std::string Repr(const c6::StatusBlock &b)
{
    const auto flag = [](bool on) { return on ? "True" : "False"; };
    return "StatusBlock(channel=" + std::to_string(b.channel) + ", running=" + flag(b.running) +
           ", loaded=" + flag(b.loaded) + ", phase='" + c6::PhaseName(b.phase) +
           "', output=" + std::to_string(b.output) + ", divisor=" + std::to_string(b.divisor) +
           ", ticks=" + std::to_string(b.ticks) + ", ramp=" + Repr(b.ramp) +
           ", refusals=" + std::to_string(b.refusals) + ")";
}

// ---- setups ----------------------------------------------------------------------

// A setup's fault as Python raises it: OSError with the system's code for a
// file that could not be read or written, ValueError naming the place for
// anything else.
[[noreturn]] void RaiseSetupError(const frontend::SetupError &e)
{
    if (e.systemError() != 0) {
        PyErr_SetObject(PyExc_OSError, py::make_tuple(e.systemError(), e.what()).ptr());
        throw py::error_already_set();
    }
    throw py::value_error(e.what());
}

// A path as Python gives one (str, bytes, os.PathLike), as the file system
// names it.
std::string PathOf(const py::object &path)
{
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

frontend::Setup Checked(frontend::Setup setup)
{
    try {
        frontend::CheckSetup(setup);
    } catch (const frontend::SetupError &e) {
        RaiseSetupError(e);
    }
    return setup;
}

frontend::ChannelSetup MakeChannel(Int channel, const c6::RampRecord &ramp,
                                   const std::string &state)
{
    try {
        return {.channel = FieldValue<std::uint16_t>("channel", channel.object.ptr()),
                .ramp = ramp,
                .state = frontend::ChannelStateNamed(state)};
    } catch (const frontend::SetupError &e) {
        throw py::value_error(std::string("state: ") + e.what());
    }
}

std::optional<std::int32_t> TickOf(const py::object &hz)
{
    if (hz.is_none())
        return std::nullopt;
    return Integer("tick_hz", hz.ptr());
}

std::string Repr(const frontend::ChannelSetup &c)
{
    return "SetupChannel(" + std::to_string(c.channel) + ", " + Repr(c.ramp) + ", '" +
           frontend::ChannelStateName(c.state) + "')";
}

std::string Repr(const frontend::Setup &s)
{
    std::string channels;
    for (const frontend::ChannelSetup &c : s.channels)
        channels += (channels.empty() ? "" : ", ") + Repr(c);
    return "Setup(tick_hz=" + (s.tickHz ? std::to_string(*s.tickHz) : std::string("None")) +
           ", channels=[" + channels + "], note=" + py::repr(py::str(s.note)).cast<std::string>() +
           ")";
}

// An immutable value: equal and hashed by its encoding, its own copy, and
// pickled as its type called with `made(value)`, what makes it again.
template <typename Value>
void AddValueMethods(py::class_<Value> &c, py::tuple (*made)(const Value &))
{
    c.def(py::self == py::self)
        .def("__hash__", [](const Value &v) { return py::hash(ToBytes(v.Encode())); })
        .def("__repr__", [](const Value &v) { return Repr(v); })
        .def("__reduce__",
             [made](py::object self) {
                 return py::make_tuple(self.get_type(), made(self.cast<const Value &>()));
             })
        .def("__copy__", [](py::object self) { return self; })
        .def(
            "__deepcopy__", [](py::object self, py::object) { return self; }, py::arg("memo"));
}

} // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "What needs no board: the ramp record, the status block, status layouts and byte "
              "text (use the dacbench package).";
    static py::exception<NotDecoded> notDecoded(m, "StatusNotDecoded", PyExc_ValueError);
    notDecoded.doc() = "A status block that does not fit the status layout it was read in: "
                       "data holds its bytes, reason why.";
    TranslateRefusals(notDecoded);
    // What status() asks for unless told.
    m.attr("STATUS_LENGTH") = c6::kStatusBlockSize;

    py::class_<c6::RampRecord> record(m, "RampRecord", R"doc(
The 9-byte record that load_ramp and output_ramp send: each field in the
board's own units, multi-byte fields least significant byte first.

    bias       0-65535  the level the ramp starts from and returns to
    amplitude  0-65535  the rise above the bias at the top
    up         0-65535  ticks to rise (the window's "ramp up")
    hold       0-65535  ticks at the top (the window's "hold duration")
    down       0-255    ticks to fall (the window's "ramp down")

A field outside its width raises ValueError naming it, as dacctl refuses
it ("The ramp down 256 is out of range: the record takes 0 to 255"); the
record is never wrapped. Records are immutable values: they compare equal
field by field, can be dictionary keys, and copy and pickle (so they cross
to other processes with multiprocessing).)doc");
    // The window's ramp fields start from these defaults, and so does dacctl's ramp.
    record
        .def(py::init(&MakeRecord), py::arg("bias") = c6::kDefaultRamp.Bias,
             py::arg("amplitude") = c6::kDefaultRamp.Amplitude,
             py::arg("up") = c6::kDefaultRamp.RampDuration,
             py::arg("hold") = c6::kDefaultRamp.HoldDuration,
             py::arg("down") = c6::kDefaultRamp.OuttroDuration)
        .def_property_readonly(
            "bias", [](const c6::RampRecord &r) { return r.Bias; },
            "The level the ramp starts from and returns to.")
        .def_property_readonly(
            "amplitude", [](const c6::RampRecord &r) { return r.Amplitude; },
            "The rise above the bias at the top of the ramp.")
        .def_property_readonly(
            "up", [](const c6::RampRecord &r) { return r.RampDuration; }, "Ramp-up time in ticks.")
        .def_property_readonly(
            "hold", [](const c6::RampRecord &r) { return r.HoldDuration; },
            "Time at the top in ticks.")
        .def_property_readonly(
            "down", [](const c6::RampRecord &r) { return r.OuttroDuration; },
            "Ramp-down time in ticks.")
        .def(
            "encode", [](const c6::RampRecord &r) { return ToBytes(r.Encode()); },
            "The record's 9 bytes, as the board receives them.")
        .def_static("decode", &DecodeRecord, py::arg("data"),
                    "The record in 9 bytes (any bytes-like object); ValueError for another "
                    "length.");
    AddValueMethods<c6::RampRecord>(record, [](const c6::RampRecord &r) {
        return py::make_tuple(r.Bias, r.Amplitude, r.RampDuration, r.HoldDuration,
                              r.OuttroDuration);
    });

    py::class_<c6::StatusBlock> block(m, "StatusBlock", R"doc(
A channel's status block, decoded from the 22 bytes a status read returns in
the built-in status layout, the simulated board's: StatusBlock(board.status(1)),
or board.read_status(1). Bytes that are no block of this layout raise
StatusNotDecoded, a ValueError, saying why: another length, another layout
byte, a phase that names none.

    channel   the channel the block describes
    running   whether the channel runs
    loaded    whether a ramp has been loaded on it
    phase     where it is in its ramp: "stopped", "up", "hold" or "down"
    output    the code its DAC drives now, 0-65535
    divisor   the global tick divisor (tick = 4 MHz / divisor)
    ticks     ticks since the channel started (wraps at 2**32)
    ramp      its RampRecord (all zero before one is loaded)
    refusals  requests the board refused since power-up (wraps at 256)

Blocks are immutable values, as RampRecord is.)doc");
    block.def(py::init(&DecodeBlock), py::arg("data"))
        .def_readonly("channel", &c6::StatusBlock::channel, "The channel the block describes.")
        .def_readonly("running", &c6::StatusBlock::running, "Whether the channel runs.")
        .def_readonly("loaded", &c6::StatusBlock::loaded, "Whether a ramp has been loaded.")
        .def_property_readonly(
            "phase", [](const c6::StatusBlock &b) { return c6::PhaseName(b.phase); },
            "\"stopped\", or the part of its ramp the channel plays now: \"up\", \"hold\", "
            "\"down\".")
        .def_readonly("output", &c6::StatusBlock::output, "The code the DAC drives now.")
        .def_readonly("divisor", &c6::StatusBlock::divisor, "The global tick divisor.")
        .def_readonly("ticks", &c6::StatusBlock::ticks, "Ticks since the channel started.")
        .def_readonly("ramp", &c6::StatusBlock::ramp, "The channel's ramp record.")
        .def_readonly("refusals", &c6::StatusBlock::refusals,
                      "Requests the board refused since power-up.")
        .def(
            "encode", [](const c6::StatusBlock &b) { return ToBytes(b.Encode()); },
            "The block's 22 bytes, as the board sends them.");
    AddValueMethods<c6::StatusBlock>(
        block, [](const c6::StatusBlock &b) { return py::make_tuple(ToBytes(b.Encode())); });

    py::class_<Layout>(m, "StatusLayout", R"doc(
The status layout a board's status blocks are decoded in: the simulated
board's, built in, or one read from a layout file (docs/status-layouts.md).
Board.layout is the one a board reads in; dacbench.open(layout=FILE) chooses
it. Layouts are immutable.)doc")
        .def_static(
            "built_in", [] { return Layout{frontend::BuiltInLayout()}; },
            "The built-in layout, the simulated board's.")
        .def_property_readonly(
            "name", [](const Layout &l) { return l.chosen.layout->name(); }, "Its name.")
        .def_property_readonly(
            "size", [](const Layout &l) { return l.chosen.layout->size(); },
            "A block's length in bytes: what a status read asks for.")
        .def_property_readonly(
            "built_in_layout", [](const Layout &l) { return l.chosen.layout->IsBuiltIn(); },
            "Whether it is the built-in layout (its blocks decode to StatusBlock).")
        .def_property_readonly(
            "source", [](const Layout &l) { return l.chosen.source; },
            "Where it came from: \"built in\", \"open(layout=...)\", "
            "\"DACBENCH_STATUS_LAYOUT\" or \"status_layout in\" a board.conf.")
        .def_property_readonly(
            "file",
            [](const Layout &l) {
                return l.chosen.file.empty() ? std::optional<std::string>()
                                             : std::optional<std::string>(l.chosen.file);
            },
            "The layout file it was read from, or None.")
        .def_property_readonly(
            "names",
            [](const Layout &l) {
                std::vector<std::string> names;
                for (const frontend::StatusValue &value : l.chosen.layout->values())
                    names.push_back(value.name);
                return names;
            },
            "The names of a block's values, in order.")
        .def("decode", &Decode, py::arg("data"),
             "The block in `data` (any bytes-like object): a StatusBlock in the built-in layout, "
             "else a dict of its values by name (an int, a bool for a bit, a str for a named "
             "value). StatusNotDecoded (a ValueError) for bytes that do not fit the layout.")
        .def(
            "json", [](const Layout &l) { return frontend::LayoutJson(*l.chosen.layout); },
            "The layout as a layout file holds it.")
        .def("__repr__", [](const Layout &l) {
            return "<dacbench.StatusLayout '" + frontend::Printable(l.chosen.layout->name()) +
                   "' (" +
                   frontend::Printable(l.chosen.file.empty()
                                           ? l.chosen.source
                                           : l.chosen.source + ": " + l.chosen.file) +
                   ")>";
        });
    m.def(
        "serial_problem",
        [](const std::string &serial) -> std::optional<std::string> {
#ifdef DACBENCH_USB_SETTINGS
            return usb::SerialProblem(serial);
#else
            (void)serial;
            return std::nullopt;
#endif
        },
        py::arg("serial"),
        "Why `serial` cannot be a board.conf's serial number (\"is empty\", \"holds a control "
        "character\", \"has a blank at either end\"), or None; always None in a build without "
        "the USB board.");
    m.def(
        "usb_status_layout",
        []() -> std::optional<std::pair<std::string, std::string>> {
#ifdef DACBENCH_USB_SETTINGS
            // The settings the USB library reads; malformed ones name no
            // layout (its requests will say what is wrong).
            const usb::SettingsReading reading =
                usb::ReadSettings(usb::SettingsSources::FromEnvironment(), usb::BuiltInSettings());
            if (const std::optional<std::string> file = usb::StatusLayoutFile(reading))
                return std::pair(*file, reading.source);
#endif
            return std::nullopt;
        },
        "The status layout file the USB board's settings name (status_layout in its "
        "board.conf) and that board.conf, or None.");
    m.def("choose_layout", &ChooseLayout, py::arg("option"), py::arg("board_setting"),
          py::arg("settings_file"),
          "The layout in force: `option` (open's layout=), else DACBENCH_STATUS_LAYOUT, else "
          "`board_setting` (a board.conf's status_layout), else the built-in layout. "
          "ValueError naming the file, the place and what is wrong for a layout file that "
          "cannot be read.");

    py::class_<frontend::ChannelSetup> channel(m, "SetupChannel", R"doc(
One channel of a Setup: its number (0-2 on the board), the RampRecord
apply loads on it, and what apply leaves it doing:

    "stopped"  the ramp loaded, the channel stopped
    "loaded"   the ramp loaded, the channel running or stopped as it was
    "running"  the ramp loaded, the channel started

SetupChannel(1, RampRecord(bias=0), "running"). An immutable value.)doc");
    channel
        .def(py::init(&MakeChannel), py::arg("channel"), py::arg("ramp") = c6::kDefaultRamp,
             py::arg("state") = "loaded")
        .def_readonly("channel", &frontend::ChannelSetup::channel, "The channel's number.")
        .def_readonly("ramp", &frontend::ChannelSetup::ramp, "The ramp apply loads.")
        .def_property_readonly(
            "state",
            [](const frontend::ChannelSetup &c) { return frontend::ChannelStateName(c.state); },
            "\"stopped\", \"loaded\" or \"running\".")
        .def(py::self == py::self)
        .def("__hash__",
             [](const frontend::ChannelSetup &c) {
                 return py::hash(py::make_tuple(c.channel, ToBytes(c.ramp.Encode()),
                                                frontend::ChannelStateName(c.state)));
             })
        .def("__repr__", [](const frontend::ChannelSetup &c) { return Repr(c); });

    py::class_<frontend::Setup> setup(m, "Setup", R"doc(
A bench setup: the tick rate and each channel's ramp and state, as every
front end saves it (a setup file: docs/setups.md). board.apply(setup) puts
it on the board: the tick, each channel's ramp (a load), then a start for
each running channel and a stop for each stopped one. A channel left out,
or a tick_hz of None, is left alone. board.capture() takes one from the
board.

    tick_hz   the tick rate in hertz (62-4000000), or None
    channels  the SetupChannels, in channel order, each channel at most once
    note      your own words

Setup.load(path) and Setup.loads(text) read a setup file strictly: an
unknown key, a wrong type, a number out of its range, a channel given
twice, a newer version or malformed JSON raises ValueError naming the file
and the place ("bench.json: channels[1].ramp.down: 300 is out of range: it
takes 0 to 255"). setup.save(path) writes it whole or not at all. The same
checks hold for what you set. Setups compare equal field by field.)doc");
    setup
        .def(py::init([](const py::object &tickHz,
                         const std::vector<frontend::ChannelSetup> &channels,
                         const std::string &note) {
                 return Checked({.tickHz = TickOf(tickHz), .channels = channels, .note = note});
             }),
             py::arg("tick_hz") = py::none(),
             py::arg("channels") = std::vector<frontend::ChannelSetup>{}, py::arg("note") = "")
        .def_property(
            "tick_hz", [](const frontend::Setup &s) { return s.tickHz; },
            [](frontend::Setup &s, const py::object &hz) {
                frontend::Setup changed = s;
                changed.tickHz = TickOf(hz);
                s = Checked(std::move(changed));
            },
            "The tick rate in hertz, or None: the tick is left alone.")
        .def_property(
            "channels", [](const frontend::Setup &s) { return s.channels; },
            [](frontend::Setup &s, const std::vector<frontend::ChannelSetup> &channels) {
                frontend::Setup changed = s;
                changed.channels = channels;
                s = Checked(std::move(changed));
            },
            "The channels' setups, in channel order (a list: set a new one to change them).")
        .def_readwrite("note", &frontend::Setup::note, "The setup's note, in your own words.")
        .def_static(
            "load",
            [](const py::object &path) {
                try {
                    return frontend::ReadSetupFile(PathOf(path));
                } catch (const frontend::SetupError &e) {
                    RaiseSetupError(e);
                }
            },
            py::arg("path"),
            "The setup in a setup file; ValueError naming the place of what is wrong, OSError "
            "when it cannot be read.")
        .def_static(
            "loads",
            [](const std::string &text, const std::string &name) {
                try {
                    return frontend::ParseSetup(text, name);
                } catch (const frontend::SetupError &e) {
                    RaiseSetupError(e);
                }
            },
            py::arg("text"), py::arg("name") = "<setup>",
            "The setup in a setup file's text; `name` names it in ValueError's message.")
        .def(
            "save",
            [](const frontend::Setup &s, const py::object &path) {
                try {
                    frontend::WriteSetupFile(PathOf(path), s);
                } catch (const frontend::SetupError &e) {
                    RaiseSetupError(e);
                }
            },
            py::arg("path"),
            "Write the setup file, whole or not at all (a new file renamed over the old); "
            "OSError when it cannot be written.")
        .def("dumps", &frontend::SetupJson, "The setup file's text.")
        .def(py::self == py::self)
        .def("__repr__", [](const frontend::Setup &s) { return Repr(s); });
    setup.attr("__hash__") = py::none(); // it changes

    m.def(
        "parse_hex_bytes",
        [](const std::string &text) { return ToBytes(frontend::ReadBytes(text)); }, py::arg("text"),
        R"doc(
The bytes of hexadecimal byte text, read as the window reads its byte fields:
numbers separated by any mix of commas, blanks and line breaks, one byte
(the low 8 bits) per number. Anything else raises ValueError quoting the
first bad piece as it was typed, e.g. "'3G' is not a valid integer
value".)doc");

    m.def(
        "format_hex_bytes",
        [](Data data) { return bytetext::FormatHexBytes(Bytes(data.object.ptr()).span()); },
        py::arg("data"), R"doc(
The window's text for bytes: a blank and two uppercase hexadecimal digits
per byte, " 01 AB" (strip() it for dacctl's line); "" for no bytes.)doc");
}
