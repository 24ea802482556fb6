#!/usr/bin/python3
"""Writes Sorrelwick's stem-mask-v1 description into an ONNX mask model, so that SEPARATE can use it.

The model must already be a mask network of the shape Sorrelwick runs (see "Stem separation" in the
README): one float input {1, channels x (n_fft / 2 + 1), chunk_samples / hop + 1, 2}, the complex
spectrum of a chunk with the channels of each bin next to each other, and one float output
{1, stems, same rows, same frames, 2}, a complex mask per stem. This tool does not change the network:
it checks that the sizes it is told agree with the model's declared input and output, and stores them
with the stems' names as the model's metadata. The spectrum sizes it is not told are read from the
model's input where they can be.

    /usr/bin/python3 tools/describe_stem_model.py mask.onnx described.onnx --stems bass,drums,vocals,other

Needs Debian's python3-onnx. Exit status 0 when the description was written, 1 when the model does not
fit the contract (the reason is printed), 2 for a wrong command line.
"""

import argparse
import sys

FORMAT = "stem-mask-v1"
PREFIX = "sorrelwick."
# What the loader accepts; a description past these is refused there.
MAX_SAMPLE_RATE = 192000
MAX_FFT = 65536
MAX_CHUNK = 1 << 24
MAX_OVERLAP = 64
MAX_STEMS = 16
MAX_TENSOR_BYTES = 1 << 30
DEFAULTS = {"sample_rate": 44100, "chunk_samples": 485100, "n_fft": 2048, "hop": 441, "channels": 2, "overlap": 2}


class Refusal(Exception):
    pass


def declared_dims(value_info):
    """The declared dimensions of a tensor (None for a free one), or None when it declares no shape."""
    tensor_type = value_info.type.tensor_type
    if not tensor_type.HasField("shape"):
        return None
    return [d.dim_value if d.HasField("dim_value") else None for d in tensor_type.shape.dim]


def describe(model, stems, name=None, sample_rate=None, chunk_samples=None, n_fft=None, hop=None, channels=None,
             overlap=None, keep_dc=False):
    """Checks `model` against the sizes given (None: read from the model or the default) and returns the
    metadata to store, key to text. Raises Refusal with the reason when they do not fit."""
    graph = model.graph
    initialisers = {t.name for t in graph.initializer}
    inputs = [i for i in graph.input if i.name not in initialisers]
    if len(inputs) != 1 or len(graph.output) != 1:
        raise Refusal("a stem model has exactly one input (the spectrum) and one output (the masks); this one has "
                      f"{len(inputs)} and {len(graph.output)}")
    float_type = 1  # TensorProto.FLOAT
    for what, tensor in (("input", inputs[0]), ("output", graph.output[0])):
        if tensor.type.tensor_type.elem_type != float_type:
            raise Refusal(f"the model's {what} is not a float tensor")
    dims_in = declared_dims(inputs[0])
    dims_out = declared_dims(graph.output[0])
    if dims_in is None or len(dims_in) != 4:
        raise Refusal("the input must declare 4 dimensions")
    if dims_out is not None and len(dims_out) != 5:
        raise Refusal(f"the output must have 5 dimensions; the model declares {len(dims_out)}")
    if None in dims_in:
        raise Refusal("the model's input has a free dimension " + str(dims_in) +
                      ": Sorrelwick runs fixed chunks, so export the model with a fixed input size")

    rows, frames = dims_in[1], dims_in[2]
    if n_fft is None:  # rows = channels x (n_fft / 2 + 1): try stereo, then mono
        for count in [channels] if channels else [2, 1]:
            size = 2 * (rows // count - 1) if rows % count == 0 else 0
            if size >= 8 and size & (size - 1) == 0:
                n_fft, channels = size, count
                break
    n_fft = n_fft or DEFAULTS["n_fft"]
    hop = hop or DEFAULTS["hop"]
    bins = n_fft // 2 + 1
    if channels is None:
        channels = rows // bins if rows % bins == 0 and rows // bins in (1, 2) else DEFAULTS["channels"]
    if chunk_samples is None:
        chunk_samples = (frames - 1) * hop
    sample_rate = DEFAULTS["sample_rate"] if sample_rate is None else sample_rate
    overlap = overlap or DEFAULTS["overlap"]
    stem_list = [s.strip() for s in stems.split(",") if s.strip()]

    checks = [
        (1 <= len(stem_list) <= MAX_STEMS, f"give between 1 and {MAX_STEMS} stem names"),
        (sample_rate <= MAX_SAMPLE_RATE, f"the sample rate is at most {MAX_SAMPLE_RATE} Hz"),
        (8 <= n_fft <= MAX_FFT and n_fft & (n_fft - 1) == 0, "n_fft is a power of two from 8 to 65536"),
        (1 <= hop <= n_fft, "the hop is between 1 and n_fft"),
        (n_fft < chunk_samples <= MAX_CHUNK, "a chunk is longer than n_fft and at most 2^24 samples"),
        (chunk_samples % hop == 0, "a chunk is a whole number of hops"),
        (channels in (1, 2), "the channels are 1 or 2"),
        (1 <= overlap <= min(MAX_OVERLAP, chunk_samples), "the overlap is between 1 and 64"),
    ]
    for holds, rule in checks:
        if not holds:
            raise Refusal(rule)
    floats = channels * bins * (chunk_samples // hop + 1) * 2
    if floats * (1 + len(stem_list)) * 4 > MAX_TENSOR_BYTES:
        raise Refusal("one chunk's input and output together would take more than 1 GiB")

    wanted_in = [1, channels * bins, chunk_samples // hop + 1, 2]
    if dims_in != wanted_in:
        raise Refusal(f"the model's input is {dims_in}, but these sizes need {wanted_in} "
                      "(1, channels x (n_fft / 2 + 1), chunk_samples / hop + 1, 2)")
    wanted_out = [1, len(stem_list)] + wanted_in[1:]
    if dims_out is not None and any(d is not None and d != w for d, w in zip(dims_out, wanted_out)):
        raise Refusal(f"the model's output is {dims_out}, but {len(stem_list)} stems need {wanted_out}")

    return {
        PREFIX + "format": FORMAT,
        PREFIX + "name": name if name is not None else (graph.name or "stem model"),
        PREFIX + "stems": ",".join(stem_list),
        PREFIX + "sample_rate": str(sample_rate),
        PREFIX + "chunk_samples": str(chunk_samples),
        PREFIX + "n_fft": str(n_fft),
        PREFIX + "hop": str(hop),
        PREFIX + "channels": str(channels),
        PREFIX + "overlap": str(overlap),
        PREFIX + "zero_dc": "0" if keep_dc else "1",
    }


def write_description(model, description):
    """Replaces the model's sorrelwick.* metadata with `description`; other metadata stays."""
    kept = [(p.key, p.value) for p in model.metadata_props if not p.key.startswith(PREFIX)]
    del model.metadata_props[:]
    for key, value in kept + list(description.items()):
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("model", help="the ONNX mask model to describe")
    parser.add_argument("output", help="where to write the described model (may be the same file)")
    parser.add_argument("--stems", required=True, help="the stems' names in the order of the model's output, "
                        "comma-separated, e.g. bass,drums,vocals,other")
    parser.add_argument("--name", help="the name Sorrelwick shows (default: the graph's name)")
    parser.add_argument("--sample-rate", type=int, help="Hz the model was trained at (default 44100; 0: the "
                        "recording's own rate)")
    parser.add_argument("--n-fft", type=int, help="FFT size of the spectrum (default: from the input's rows)")
    parser.add_argument("--hop", type=int, help="samples between frames (default 441)")
    parser.add_argument("--chunk-samples", type=int, help="samples per chunk (default: from the input's frames)")
    parser.add_argument("--channels", type=int, help="1 or 2 (default: from the input's rows)")
    parser.add_argument("--overlap", type=int, help="chunks overlap by 1 / overlap (default 2)")
    parser.add_argument("--keep-dc", action="store_true", help="leave the lowest bin in the spectrum (by default "
                        "Sorrelwick zeroes it)")
    args = parser.parse_args(argv)

    try:
        import onnx
    except ImportError:
        print("describe_stem_model: needs the onnx module (Debian: apt-get install python3-onnx)", file=sys.stderr)
        return 1

    try:
        model = onnx.load(args.model)
        description = describe(model, args.stems, args.name, args.sample_rate, args.chunk_samples, args.n_fft,
                               args.hop, args.channels, args.overlap, args.keep_dc)
        # The network itself is not changed, so it is not checked again here: ONNX Runtime, which runs it,
        # is the judge of what it accepts (it takes graphs that onnx.checker refuses, such as an output
        # declared without a shape).
        write_description(model, description)
        onnx.save(model, args.output)
    except Refusal as refusal:
        print(f"describe_stem_model: {args.model} does not fit Sorrelwick's stem models: {refusal}.", file=sys.stderr)
        return 1
    except Exception as error:  # a file that is no ONNX model, or one the checker refuses
        print(f"describe_stem_model: {args.model}: {error}", file=sys.stderr)
        return 1

    for key, value in description.items():
        print(f"{key} = {value}")
    print(f"Written: {args.output}. Install it with the cog, then INSTALL MODEL.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
