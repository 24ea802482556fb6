/*
 * A design goes from describe(), or from fields filled in by hand, through modelBytes() to
 * write(). Messages are built from the inside out: the wire helpers append fields to a string, and
 * a finished string becomes a length-prefixed field of the message around it, because its length
 * has to be known first. Nothing checks that a design agrees with itself, which lets tests write
 * models whose description and input sizes contradict each other.
 */
#pragma once

// Writes tiny ONNX stem models for tests and benchmarks: the protobuf wire format of a ModelProto
// (IR 8, opset 17) with custom metadata, built by hand so no ONNX library is needed.
//
// The graph ignores the spectrum's values and returns a constant complex mask per stem:
//   masks = Unsqueeze(spectrum, axes [1]) x 0 + mask[s]       shape {1, S, rows, frames, 2}
// Optionally a chain of square MatMuls of zeros, fed from the input so it cannot be folded away,
// makes each run slow (for cancelling a running model).

#include <juce_core/juce_core.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace sw::testmodel
{
struct ModelDesign
{
    // A list rather than a map: entries are written in this order, and tests change them by index.
    std::vector<std::pair<std::string, std::string>> metadata;
    // Declared input dimensions; a negative value is a free (named) dimension.
    std::vector<std::int64_t> inputDims;
    // One constant complex mask per stem.
    std::vector<std::complex<float>> masks{{1.0f, 0.0f}};
    // The length of the MatMul chain and, below, the side of its square matrices. The chain is
    // left out unless both are above 0.
    int slowMatMuls = 0;
    int slowSize = 0;
};

namespace wire
{
    // Writes 7 bits per byte, lowest first, with the top bit set while more bytes follow. 300
    // becomes 0xAC 0x02: its low 7 bits are 0x2C, plus 0x80, and then 300 >> 7 = 2. Zero still
    // takes one byte.
    inline void varint(std::string& out, std::uint64_t value)
    {
        while (value >= 0x80)
        {
            out.push_back(static_cast<char>((value & 0x7f) | 0x80));
            value >>= 7;
        }
        out.push_back(static_cast<char>(value));
    }

    // The key is the field number shifted by 3, with wire type 0 in the low bits. A negative value
    // is sent as its 64-bit two's complement, which takes ten bytes.
    inline void integer(std::string& out, int field, std::int64_t value)
    {
        varint(out, static_cast<std::uint64_t>(field) << 3);
        varint(out, static_cast<std::uint64_t>(value));
    }

    // Wire type 2, a length followed by raw bytes, serves text, tensor data and nested messages
    // alike. Field 9, for example, has the key 9 * 8 + 2 = 74.
    inline void bytes(std::string& out, int field, const std::string& value)
    {
        varint(out, (static_cast<std::uint64_t>(field) << 3) | 2);
        varint(out, value.size());
        out += value;
    }
} // namespace wire

// ONNX's codes for tensor element types.
enum : int
{
    kFloat = 1,
    kInt64 = 7
};

// Encodes a TensorProto with its values as raw data. The size is in bytes and must equal the
// product of the dimensions times the element size; this is not checked. ONNX reads raw data as
// little-endian, and the bytes are copied as they lie in memory.
inline std::string tensor(const std::string& name, int type, const std::vector<std::int64_t>& dims, const void* data,
                          std::size_t size)
{
    std::string t;
    for (auto d : dims)
        wire::integer(t, 1, d);
    wire::integer(t, 2, type);
    wire::bytes(t, 8, name);
    wire::bytes(t, 9, std::string(static_cast<const char*>(data), size));
    return t;
}

// Encodes a NodeProto with a single output, from which the node's own name is made. The order of
// the inputs is the operator's argument order. The attributes must already be encoded as complete
// fields, as intAttribute() returns them, since they are appended without a wrapper.
inline std::string node(const std::string& op, const std::vector<std::string>& inputs, const std::string& output,
                        const std::string& attributes = {})
{
    std::string n;
    for (const auto& i : inputs)
        wire::bytes(n, 1, i);
    wire::bytes(n, 2, output);
    wire::bytes(n, 3, output + "_node");
    wire::bytes(n, 4, op);
    if (!attributes.empty())
        n += attributes;
    return n;
}

// Returns the attribute already wrapped as field 5 of a node, ready for node() to append.
inline std::string intAttribute(const std::string& name, std::int64_t value)
{
    std::string a;
    wire::bytes(a, 1, name);
    wire::integer(a, 3, value);
    wire::integer(a, 20, 2); // INT
    std::string field;
    wire::bytes(field, 5, a);
    return field;
}

// ValueInfoProto of a float tensor; no dimensions when `dims` is empty.
inline std::string valueInfo(const std::string& name, const std::vector<std::int64_t>& dims)
{
    std::string shape;
    for (auto d : dims)
    {
        // Free dimensions all get the same symbolic name, so more than one of them would mean
        // equal sizes.
        std::string dim;
        if (d < 0)
            wire::bytes(dim, 2, "frames");
        else
            wire::integer(dim, 1, d);
        wire::bytes(shape, 1, dim);
    }
    std::string tensorType;
    wire::integer(tensorType, 1, kFloat);
    // Without a shape field the rank stays unknown, which is not the same as a scalar;
    // modelBytes() declares its output this way.
    if (!dims.empty())
        wire::bytes(tensorType, 2, shape);
    std::string type;
    wire::bytes(type, 1, tensorType);
    std::string info;
    wire::bytes(info, 1, name);
    wire::bytes(info, 2, type);
    return info;
}

inline std::string modelBytes(const ModelDesign& design)
{
    const auto stems = static_cast<std::int64_t>(design.masks.size());
    std::vector<float> maskValues;
    // Flattened to real and imaginary pairs to match the last dimension of the "mask" tensor:
    // masks 1 and i give 1, 0, 0, 1.
    for (auto m : design.masks)
    {
        maskValues.push_back(m.real());
        maskValues.push_back(m.imag());
    }
    const std::int64_t axes[] = {1};
    const float zero[] = {0.0f};

    std::string graph;
    const bool slow = design.slowMatMuls > 0 && design.slowSize > 0;
    // Nodes are listed so that each follows the ones it reads from, as ONNX requires. This one
    // turns {1, rows, frames, 2} into {1, 1, rows, frames, 2}, so that adding the mask of shape
    // {1, S, 1, 1, 2} broadcasts over stems, rows and frames.
    wire::bytes(graph, 1, node("Unsqueeze", {"spectrum", "axes"}, "lifted"));
    wire::bytes(graph, 1, node("Mul", {"lifted", "zero"}, "cleared"));
    // The graph's output is called "masks", so whichever node comes last must produce that name:
    // this one, or the final Add of the slow chain.
    wire::bytes(graph, 1, node("Add", {"cleared", "mask"}, slow ? "fast_masks" : "masks"));
    if (slow)
    {
        // Summing without kept dimensions gives one value whatever the input's size; times zero
        // and expanded, it becomes the n by n matrix m0.
        wire::bytes(graph, 1, node("ReduceSum", {"spectrum"}, "total", intAttribute("keepdims", 0)));
        wire::bytes(graph, 1, node("Mul", {"total", "zero"}, "nothing"));
        wire::bytes(graph, 1, node("Expand", {"nothing", "square"}, "m0"));
        const auto product = [](int i)
        {
            std::string name = "m";
            name += std::to_string(i);
            return name;
        };
        // Each product needs the one before it: m1 = m0 x m0, m2 = m1 x m0, and so on, so the
        // steps cannot run side by side.
        for (int i = 0; i < design.slowMatMuls; ++i)
            wire::bytes(graph, 1, node("MatMul", {product(i), "m0"}, product(i + 1)));
        // Reduces the last matrix to a single zero and adds it to the masks. Their values stay the
        // same, but the output now depends on the whole chain.
        wire::bytes(graph, 1, node("ReduceSum", {product(design.slowMatMuls)}, "late", intAttribute("keepdims", 0)));
        wire::bytes(graph, 1, node("Mul", {"late", "zero"}, "late_zero"));
        wire::bytes(graph, 1, node("Add", {"fast_masks", "late_zero"}, "masks"));
    }
    wire::bytes(graph, 2, "stem_masks");
    // Constants are stored as initializers. At the opset used here, Unsqueeze takes its axes as an
    // input, not as an attribute.
    wire::bytes(graph, 5, tensor("axes", kInt64, {1}, axes, sizeof(axes)));
    wire::bytes(graph, 5, tensor("zero", kFloat, {1}, zero, sizeof(zero)));
    wire::bytes(graph, 5,
                tensor("mask", kFloat, {1, stems, 1, 1, 2}, maskValues.data(), maskValues.size() * sizeof(float)));
    if (slow)
    {
        const std::int64_t square[] = {design.slowSize, design.slowSize};
        wire::bytes(graph, 5, tensor("square", kInt64, {2}, square, sizeof(square)));
    }
    wire::bytes(graph, 11, valueInfo("spectrum", design.inputDims));
    wire::bytes(graph, 12, valueInfo("masks", {}));

    std::string model;
    wire::integer(model, 1, 8); // IR version
    wire::bytes(model, 2, "sorrelwick-tests");
    wire::bytes(model, 7, graph);
    // No domain is written, which means the standard ONNX operators.
    std::string opset;
    wire::integer(opset, 2, 17);
    wire::bytes(model, 8, opset);
    for (const auto& [key, value] : design.metadata)
    {
        std::string entry;
        wire::bytes(entry, 1, key);
        wire::bytes(entry, 2, value);
        wire::bytes(model, 14, entry);
    }
    return model;
}

inline bool write(const juce::File& file, const ModelDesign& design)
{
    const auto data = modelBytes(design);
    return file.replaceWithData(data.data(), data.size());
}

// Metadata and input dimensions for a full description with the given sizes.
inline ModelDesign describe(int sampleRate, int chunkSamples, int nFft, int hop, int channels, int overlap, bool zeroDc,
                     const std::vector<std::string>& stemNames, const std::vector<std::complex<float>>& masks)
{
    ModelDesign design;
    std::string stems;
    for (const auto& s : stemNames)
    {
        if (!stems.empty())
            stems += ',';
        stems += s;
    }
    design.metadata = {{"sorrelwick.format", "stem-mask-v1"},
                     {"sorrelwick.name", "Test model"},
                     {"sorrelwick.stems", stems},
                     {"sorrelwick.sample_rate", std::to_string(sampleRate)},
                     {"sorrelwick.chunk_samples", std::to_string(chunkSamples)},
                     {"sorrelwick.n_fft", std::to_string(nFft)},
                     {"sorrelwick.hop", std::to_string(hop)},
                     {"sorrelwick.channels", std::to_string(channels)},
                     {"sorrelwick.overlap", std::to_string(overlap)},
                     {"sorrelwick.zero_dc", zeroDc ? "1" : "0"}};
    // For a chunk of 64, FFT 16, hop 4 and 2 channels this gives {1, 18, 17, 2}. The hop must not
    // be 0, as it divides here. The number of masks is not compared with the number of names.
    design.inputDims = {1, std::int64_t{channels} * (nFft / 2 + 1), chunkSamples / hop + 1, 2};
    design.masks = masks;
    return design;
}
} // namespace sw::testmodel
