#!/usr/bin/python3
"""Makes a speech-synthesis voice pack of realistic size for the benchmarks.

    /usr/bin/python3 bench/models/make_bench_tts.py OUT_DIR

Writes the pack's files straight into OUT_DIR (metadata.json, tokenizer.model,
constants.safetensors, voices/bench.safetensors, cond_prefill.onnx,
flowlm_step.onnx, flow_step.onnx, mimi_decoder.onnx; about 700 MB, most of it
the flow-LM weights, held once by each of the two flow-LM models) and
OUT_DIR/complete last, so a half-made pack is never taken for a whole one.
Made on a benchmark's first run, never during the build; the weights come
from a fixed seed, so every run makes the same pack.

The files and tensor names are the real pack's (vorma-inference/MODELS.md);
the weights are random, so the audio is noise. What the pack gives is the
cost of synthesis:
- the flow LM: 6 pre-norm transformer layers, 1024 wide (16 heads of 64),
  feed-forward 1024 -> 4096 -> 1024; the new positions attend over the cache
  (positions at or beyond the offset masked) and causally over themselves,
  and their keys and values are written into the cache at the offset
  (ScatterND). cond_prefill runs it over a chunk's text embeddings,
  flowlm_step over one latent frame projected to 1024, with a linear
  end-of-speech head.
- flow_step: a residual MLP velocity model 512 wide (4 blocks), conditioned
  on hidden, s and t.
- mimi_decoder: a 2-layer transformer (512 wide, 16 frames of context) over
  the latent, then a causal convolution and transposed-convolution upsampling
  by 8, 6, 5, 4 and 2 (1920 samples a frame) with a residual unit each,
  channels 512 -> 256 -> 128 -> 64 -> 32 -> 32, and a last convolution to one
  channel. Every streaming layer keeps its context as a named state of
  mimi_state_spec (16 states).

End of speech never comes: the head's bias is -1000 against a threshold of 0,
so every chunk runs to its frame budget, ceil((T / 3 + 2) x 12.5) frames for
T tokens. A benchmark sets the length of speech by its text alone, e.g.
20 seconds = 250 frames.

lsd_decode_steps_default is 2: two velocity runs a frame, the dearer of the
usual one or two, so a real-time factor measured here does not flatter.
"""

import os
import sys

import numpy as np
from onnx import TensorProto, helper

# Run from the benchmarks on first use: leave no bytecode in the source tree.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fixtures"))

import onnx  # noqa: E402
import make_bench_models  # noqa: E402
import tts_pack_files as pack_files  # noqa: E402

F32, I64 = TensorProto.FLOAT, TensorProto.INT64

SAMPLE_RATE = 24000
SAMPLES_PER_FRAME = 1920
FRAME_RATE = 12.5
LATENT = 32
DIM = 1024
HEADS = 16
HEAD_DIM = 64
FF = 4096
LAYERS = 6
CACHE_LEN = 1000
VOCAB = 4000
MAX_TOKENS = 50
VOICE = "bench"
VOICE_OFFSET = 125
LSD_STEPS = 2
EOS_BIAS = -1000.0
NEG = -1e9  # attention bias of a masked position

FLOW_WIDTH = 512
FLOW_BLOCKS = 4

MIMI_WIDTH = 512
MIMI_HEADS = 8
MIMI_LAYERS = 2
MIMI_CONTEXT = 16
MIMI_FF = 2048
# (ratio, input channels, output channels) of each upsampling stage.
MIMI_STAGES = [(8, 512, 256), (6, 256, 128), (5, 128, 64), (4, 64, 32), (2, 32, 32)]
MIMI_IN_KERNEL = 7
MIMI_OUT_KERNEL = 7
MIMI_RES_KERNEL = 3

CACHE_DIMS = [LAYERS, 2, 1, CACHE_LEN, HEADS, HEAD_DIM]

RNG = np.random.default_rng(20260512)


class Graph(make_bench_models.Graph):
    """The recognition benchmark's graph helper with weights from this
    script's own generator."""

    def weight(self, shape, fan_in):
        return self.init(RNG.normal(0, 1.0 / np.sqrt(fan_in), shape).astype(np.float32))

    def dense(self, x, k, n, w=None, b=None):
        """x [..., k] -> [..., n]; given arrays are used as the weights."""
        w = self.init(w) if w is not None else self.weight((k, n), k)
        b = self.init(b) if b is not None else self.init(np.zeros(n, dtype=np.float32), "b")
        return self.op("Add", [self.op("MatMul", [x, w]), b])

    def silu(self, x):
        return self.swish(x)


def vi(name, elem, dims):
    return helper.make_tensor_value_info(name, elem, dims)


def save(proto, path):
    onnx.save(proto, path)


# --- the flow LM ----------------------------------------------------------------


def flowlm_weights():
    """One set of transformer weights for both flow-LM models."""

    def w(shape, fan_in):
        return RNG.normal(0, 1.0 / np.sqrt(fan_in), shape).astype(np.float32)

    layers = []
    for _ in range(LAYERS):
        layers.append({
            "qkv": w((DIM, 3 * DIM), DIM),
            "out": w((DIM, DIM), DIM),
            "ff1": w((DIM, FF), DIM),
            "ff2": w((FF, DIM), FF),
        })
    return {
        "layers": layers,
        "latent_in": w((LATENT, DIM), LATENT),
        "eos": w((DIM, 1), DIM),
    }


def attention_bias(g, t_len, offset):
    """[T, CACHE_LEN + T]: 0 where a new position may look, NEG elsewhere."""
    zero, neg = g.f32(0.0), g.f32(NEG)
    positions = g.init(np.arange(CACHE_LEN, dtype=np.int64), "positions")
    cached = g.op("Where", [g.op("Less", [positions, offset]), zero, neg])
    t_scalar = g.op("Squeeze", [t_len, g.i64([0])])
    steps = g.op("Range", [g.init(np.array(0, dtype=np.int64)), t_scalar,
                           g.init(np.array(1, dtype=np.int64))])
    rows = g.op("Unsqueeze", [steps, g.i64([1])])
    cols = g.op("Unsqueeze", [steps, g.i64([0])])
    causal = g.op("Where", [g.op("LessOrEqual", [cols, rows]), zero, neg])
    cached_rows = g.op("Expand", [g.op("Unsqueeze", [cached, g.i64([0])]),
                                  g.op("Concat", [t_len, g.i64([CACHE_LEN])], axis=0)])
    return g.op("Concat", [cached_rows, causal], axis=1), steps


def cache_plane(g, cache, layer, plane):
    """[1, CACHE_LEN, HEADS, HEAD_DIM] of one layer and plane."""
    of_layer = g.op("Gather", [cache, g.init(np.array(layer, dtype=np.int64))], axis=0)
    return g.op("Gather", [of_layer, g.init(np.array(plane, dtype=np.int64))], axis=0)


def flowlm_layer(g, x, cache, bias, layer, weights):
    split = g.i64([DIM, DIM, DIM])
    heads_shape = g.i64([1, -1, HEADS, HEAD_DIM])
    h = g.layer_norm(x, DIM)
    qkv = g.op("MatMul", [h, g.init(weights["qkv"])])
    q, k, v = g.op("Split", [qkv, split], outputs=3, axis=2)
    q, k, v = (g.op("Reshape", [t, heads_shape]) for t in (q, k, v))
    keys = g.op("Concat", [cache_plane(g, cache, layer, 0), k], axis=1)
    values = g.op("Concat", [cache_plane(g, cache, layer, 1), v], axis=1)
    qh = g.op("Transpose", [q], perm=[0, 2, 1, 3])
    kh = g.op("Transpose", [keys], perm=[0, 2, 3, 1])
    vh = g.op("Transpose", [values], perm=[0, 2, 1, 3])
    scores = g.op("Mul", [g.op("MatMul", [qh, kh]), g.f32(1.0 / np.sqrt(HEAD_DIM))])
    probs = g.op("Softmax", [g.op("Add", [scores, bias])], axis=-1)
    mixed = g.op("Transpose", [g.op("MatMul", [probs, vh])], perm=[0, 2, 1, 3])
    mixed = g.op("Reshape", [mixed, g.i64([1, -1, DIM])])
    x = g.op("Add", [x, g.op("MatMul", [mixed, g.init(weights["out"])])])
    h = g.silu(g.dense(g.layer_norm(x, DIM), DIM, FF, w=weights["ff1"]))
    x = g.op("Add", [x, g.dense(h, FF, DIM, w=weights["ff2"])])
    return x, k, v


def write_cache(g, cache, new_kv, steps, offset, t_len):
    """ScatterND of every layer's new keys and values at offset .. offset + T - 1."""
    stacked = []
    for k, v in new_kv:
        pair = g.op("Concat", [g.op("Unsqueeze", [k, g.i64([0])]),
                               g.op("Unsqueeze", [v, g.i64([0])])], axis=0)
        stacked.append(g.op("Unsqueeze", [pair, g.i64([0])]))
    updates = g.op("Reshape", [g.op("Concat", stacked, axis=0),
                               g.i64([LAYERS, 2, -1, HEADS, HEAD_DIM])])
    grid = np.zeros((LAYERS, 2, 1, 3), dtype=np.int64)
    for layer in range(LAYERS):
        for plane in range(2):
            grid[layer, plane, 0] = [layer, plane, 0]
    lead_shape = g.op("Concat", [g.i64([LAYERS, 2]), t_len, g.i64([3])], axis=0)
    lead = g.op("Expand", [g.init(grid, "grid"), lead_shape])
    pos = g.op("Reshape", [g.op("Add", [steps, offset]), g.i64([1, 1, -1, 1])])
    pos_shape = g.op("Concat", [g.i64([LAYERS, 2]), t_len, g.i64([1])], axis=0)
    indices = g.op("Concat", [lead, g.op("Expand", [pos, pos_shape])], axis=3)
    return g.op("ScatterND", [cache, indices, updates], out="cache_out")


def flowlm_body(g, x, weights):
    t_len = g.op("Slice", [g.op("Shape", [x]), g.i64([1]), g.i64([2])])
    bias, steps = attention_bias(g, t_len, "offset")
    new_kv = []
    for layer in range(LAYERS):
        x, k, v = flowlm_layer(g, x, "cache", bias, layer, weights["layers"][layer])
        new_kv.append((k, v))
    write_cache(g, "cache", new_kv, steps, "offset", t_len)
    g.op("Add", ["offset", t_len], out="offset_out")
    return x


def cond_prefill(weights):
    g = Graph()
    flowlm_body(g, "embeddings", weights)
    inputs = [vi("embeddings", F32, [1, "tokens", DIM]), vi("cache", F32, CACHE_DIMS),
              vi("offset", I64, [1])]
    outputs = [vi("cache_out", F32, CACHE_DIMS), vi("offset_out", I64, [1])]
    return g.finish("cond_prefill", inputs, outputs)


def flowlm_step(weights):
    g = Graph()
    x = g.dense("latent", LATENT, DIM, w=weights["latent_in"])
    x = flowlm_body(g, x, weights)
    g.op("Reshape", [g.layer_norm(x, DIM), g.i64([1, DIM])], out="hidden")
    g.op("Add", [g.op("MatMul", ["hidden", g.init(weights["eos"])]),
                 g.init(np.array([EOS_BIAS], dtype=np.float32))], out="eos_logit")
    inputs = [vi("latent", F32, [1, 1, LATENT]), vi("cache", F32, CACHE_DIMS),
              vi("offset", I64, [1])]
    outputs = [vi("hidden", F32, [1, DIM]), vi("eos_logit", F32, [1, 1]),
               vi("cache_out", F32, CACHE_DIMS), vi("offset_out", I64, [1])]
    return g.finish("flowlm_step", inputs, outputs)


# --- the flow decode step ---------------------------------------------------------


def flow_step():
    g = Graph()
    times = g.op("Concat", ["s", "t"], axis=1)
    time = g.silu(g.dense(times, 2, FLOW_WIDTH))
    cond = g.silu(g.op("Add", [g.dense("hidden", DIM, FLOW_WIDTH), time]))
    x = g.dense("latent", LATENT, FLOW_WIDTH)
    for _ in range(FLOW_BLOCKS):
        scale = g.op("Add", [g.dense(cond, FLOW_WIDTH, FLOW_WIDTH), g.f32(1.0)])
        h = g.op("Mul", [g.layer_norm(x, FLOW_WIDTH), scale])
        h = g.silu(g.dense(h, FLOW_WIDTH, FLOW_WIDTH))
        x = g.op("Add", [x, g.dense(h, FLOW_WIDTH, FLOW_WIDTH)])
    out = g.dense(g.layer_norm(x, FLOW_WIDTH), FLOW_WIDTH, LATENT)
    g.op("Identity", [out], out="velocity")
    inputs = [vi("hidden", F32, [1, DIM]), vi("latent", F32, [1, LATENT]),
              vi("s", F32, [1, 1]), vi("t", F32, [1, 1])]
    return g.finish("flow_step", inputs, [vi("velocity", F32, [1, LATENT])])


# --- the Mimi decoder ---------------------------------------------------------------


class MimiStates:
    """The decoder's state tensors, in the order of mimi_state_spec."""

    def __init__(self):
        self.entries = []  # (name, shape)

    def add(self, name, shape):
        self.entries.append((name, list(shape)))
        return name

    def spec(self):
        return [{"name": n, "shape": s, "dtype": "float32"} for n, s in self.entries]

    def inputs(self):
        return [vi(n, F32, s) for n, s in self.entries]

    def outputs(self):
        return [vi(n + "_out", F32, s) for n, s in self.entries]


def mimi_attention(g, states, x, layer):
    h = g.layer_norm(x, MIMI_WIDTH)
    qkv = g.dense(h, MIMI_WIDTH, 3 * MIMI_WIDTH)
    q, k, v = g.op("Split", [qkv, g.i64([MIMI_WIDTH] * 3)], outputs=3, axis=2)
    head_dim = MIMI_WIDTH // MIMI_HEADS
    heads_shape = g.i64([1, -1, MIMI_HEADS, head_dim])
    past = []
    for plane, new in (("keys", k), ("values", v)):
        name = states.add("transformer_%d_%s" % (layer, plane),
                          [1, MIMI_CONTEXT, MIMI_WIDTH])
        seen = g.op("Concat", [name, new], axis=1)
        g.op("Slice", [seen, g.i64([1]), g.i64([MIMI_CONTEXT + 1]), g.i64([1])],
             out=name + "_out")
        past.append(g.op("Reshape", [seen, heads_shape]))
    qh = g.op("Transpose", [g.op("Reshape", [q, heads_shape])], perm=[0, 2, 1, 3])
    kh = g.op("Transpose", [past[0]], perm=[0, 2, 3, 1])
    vh = g.op("Transpose", [past[1]], perm=[0, 2, 1, 3])
    scores = g.op("Mul", [g.op("MatMul", [qh, kh]), g.f32(1.0 / np.sqrt(head_dim))])
    mixed = g.op("MatMul", [g.op("Softmax", [scores], axis=-1), vh])
    mixed = g.op("Reshape", [g.op("Transpose", [mixed], perm=[0, 2, 1, 3]),
                             g.i64([1, -1, MIMI_WIDTH])])
    x = g.op("Add", [x, g.dense(mixed, MIMI_WIDTH, MIMI_WIDTH)])
    h = g.silu(g.dense(g.layer_norm(x, MIMI_WIDTH), MIMI_WIDTH, MIMI_FF))
    return g.op("Add", [x, g.dense(h, MIMI_FF, MIMI_WIDTH)])


def causal_conv(g, states, name, x, c_in, c_out, kernel, samples):
    """A convolution over [1, c_in, samples] that sees kernel - 1 samples of
    the previous frame (its state)."""
    weight = g.weight((c_out, c_in, kernel), c_in * kernel)
    bias = g.init(np.zeros(c_out, dtype=np.float32), "b")
    if kernel == 1:
        return g.op("Conv", [x, weight, bias])
    state = states.add(name, [1, c_in, kernel - 1])
    seen = g.op("Concat", [state, x], axis=2)
    g.op("Slice", [seen, g.i64([samples]), g.i64([samples + kernel - 1]), g.i64([2])],
         out=state + "_out")
    return g.op("Conv", [seen, weight, bias])


def upsample(g, states, name, x, c_in, c_out, ratio, samples):
    """A transposed convolution (kernel 2 x ratio, stride ratio) whose last
    `ratio` output samples overlap the next frame: they are kept as the state
    and added to the start of the next frame's output."""
    weight = g.weight((c_in, c_out, 2 * ratio), c_in * 2)
    full = g.op("ConvTranspose", [x, weight], strides=[ratio])  # samples * ratio + ratio
    out_len = samples * ratio
    state = states.add(name, [1, c_out, ratio])
    head = g.op("Slice", [full, g.i64([0]), g.i64([ratio]), g.i64([2])])
    head = g.op("Add", [head, state])
    g.op("Slice", [full, g.i64([out_len]), g.i64([out_len + ratio]), g.i64([2])],
         out=state + "_out")
    if out_len > ratio:
        body = g.op("Slice", [full, g.i64([ratio]), g.i64([out_len]), g.i64([2])])
        head = g.op("Concat", [head, body], axis=2)
    bias = g.init(np.zeros((c_out, 1), dtype=np.float32), "b")
    return g.op("Add", [head, bias])


def elu(g, x):
    return g.op("Elu", [x], alpha=1.0)


def mimi_decoder():
    g = Graph()
    states = MimiStates()
    x = g.op("Unsqueeze", [g.dense("latent", LATENT, MIMI_WIDTH), g.i64([1])])  # [1, 1, 512]
    for layer in range(MIMI_LAYERS):
        x = mimi_attention(g, states, x, layer)
    x = g.op("Transpose", [x], perm=[0, 2, 1])  # [1, 512, 1]
    x = causal_conv(g, states, "conv_in", x, MIMI_WIDTH, MIMI_WIDTH, MIMI_IN_KERNEL, 1)
    samples = 1
    for index, (ratio, c_in, c_out) in enumerate(MIMI_STAGES):
        x = upsample(g, states, "upsample_%d" % index, elu(g, x), c_in, c_out, ratio, samples)
        samples *= ratio
        h = causal_conv(g, states, "residual_%d" % index, elu(g, x), c_out, c_out // 2,
                        MIMI_RES_KERNEL, samples)
        h = causal_conv(g, states, None, elu(g, h), c_out // 2, c_out, 1, samples)
        x = g.op("Add", [x, h])
    assert samples == SAMPLES_PER_FRAME
    x = causal_conv(g, states, "conv_out", elu(g, x), MIMI_STAGES[-1][2], 1, MIMI_OUT_KERNEL,
                    samples)
    # Random weights give a loud signal; scaled down it stays clear of tanh's limits.
    g.op("Tanh", [g.op("Mul", [x, g.f32(0.1)])], out="audio")  # [1, 1, 1920]
    inputs = [vi("latent", F32, [1, LATENT])] + states.inputs()
    outputs = [vi("audio", F32, [1, 1, SAMPLES_PER_FRAME])] + states.outputs()
    return g.finish("mimi_decoder", inputs, outputs), states.spec()


# --- tokenizer, constants, voice, metadata ---------------------------------------


COMMON_WORDS = """the be to of and a in that have i it for not on with he as you do at this
but his by from they we say her she or an will my one all would there their what so up out
if about who get which go me when make can like time no just him know take people into year
your good some could them see other than then now look only come its over think also back
after use two how our work first well way even new want because any these give day most us
is are was were been has had did said says made went got saying thing things very much many
more such here where why while still again each both few through during before under never
always often sometimes today tomorrow yesterday morning evening night week month meeting
call speak speech voice sound hear listen talk tell ask answer question hello there line
word words sentence three four five six seven eight nine ten hundred thousand number""".split()


def tokenizer_pieces():
    pieces = [("<unk>", 0.0, pack_files.UNKNOWN)] + pack_files.byte_pieces()
    pieces.append(("\u2581", -10.0, pack_files.NORMAL))
    pieces += [(chr(c), -10.0, pack_files.NORMAL) for c in range(0x21, 0x7F)]
    seen = {p[0] for p in pieces}

    def add(text, score):
        if text not in seen and len(pieces) < VOCAB:
            seen.add(text)
            pieces.append((text, score, pack_files.NORMAL))

    for word in COMMON_WORDS:
        add("\u2581" + word, -2.0)
        add("\u2581" + word[0].upper() + word[1:], -2.5)
    letters = "abcdefghijklmnopqrstuvwxyz"
    for a in letters:
        for b in letters:
            add("\u2581" + a + b, -6.0)
            add(a + b, -7.0)
    while len(pieces) < VOCAB:
        add("".join(RNG.choice(list(letters), 3)), -5.0)
    return pieces


def metadata(mimi_spec):
    return {
        "sample_rate": SAMPLE_RATE,
        "samples_per_frame": SAMPLES_PER_FRAME,
        "frame_rate": FRAME_RATE,
        "latent_dim": LATENT,
        "transformer_dim": DIM,
        "vocab_size": VOCAB,
        "flowlm_layers": LAYERS,
        "flowlm_cache_len": CACHE_LEN,
        "default_temperature": 0.7,
        "lsd_decode_steps_default": LSD_STEPS,
        "eos_threshold": 0.0,
        "max_tokens_per_chunk": MAX_TOKENS,
        "frames_after_eos": {"short_text_word_threshold": 5, "short": 3, "long": 1, "extra": 0},
        "mimi_state_spec": mimi_spec,
        "pad_with_spaces_for_short_inputs": False,
        "remove_semicolons": True,
        "voices": {VOICE: 1},
    }


def main(argv):
    if len(argv) != 2:
        print("usage: make_bench_tts.py OUT_DIR", file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    complete = os.path.join(out, "complete")
    if os.path.exists(complete):
        os.remove(complete)

    pieces = tokenizer_pieces()
    assert len(pieces) == VOCAB
    pack_files.write_bytes(os.path.join(out, "tokenizer.model"),
                           pack_files.sentencepiece_bytes(pieces))
    pack_files.write_safetensors(os.path.join(out, "constants.safetensors"), {
        "text_emb": RNG.normal(0, 1.0, (VOCAB, DIM)).astype("<f4"),
        "bos_emb": RNG.normal(0, 1.0, (1, 1, LATENT)).astype("<f4"),
    })
    pack_files.write_safetensors(os.path.join(out, "voices", VOICE + ".safetensors"), {
        "cache": RNG.normal(0, 0.5, (LAYERS, 2, 1, VOICE_OFFSET, HEADS, HEAD_DIM)).astype("<f4"),
        "offset": np.array([VOICE_OFFSET], dtype="<i8"),
    })

    weights = flowlm_weights()
    save(cond_prefill(weights), os.path.join(out, "cond_prefill.onnx"))
    save(flowlm_step(weights), os.path.join(out, "flowlm_step.onnx"))
    del weights
    save(flow_step(), os.path.join(out, "flow_step.onnx"))
    decoder, mimi_spec = mimi_decoder()
    save(decoder, os.path.join(out, "mimi_decoder.onnx"))
    pack_files.write_metadata(os.path.join(out, "metadata.json"), metadata(mimi_spec))

    with open(complete, "w") as f:
        f.write("layers %d cache %d vocab %d voice %s offset %d\n"
                % (LAYERS, CACHE_LEN, VOCAB, VOICE, VOICE_OFFSET))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
