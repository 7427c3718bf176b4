#!/usr/bin/python3
"""Makes recognition models of realistic size for the benchmarks.

The packs have the real file and tensor names (vorma-inference/MODELS.md) but
random weights, so their text is noise; what they give is the cost of a run:
a log-mel front end (windowed DFT as a convolution), a conformer-like encoder
(8x frame stacking, then blocks of feed-forward, self-attention, depthwise
convolution and feed-forward) with int8 weights behind DynamicQuantizeLinear /
MatMulInteger as dynamic quantisation exports them, a two-layer LSTM
prediction network and a joint network. The encoder's depth and width are
chosen (default 17 blocks 512 wide); its output is projected to 1024 channels
whatever the width, as the recognisers expect.

    /usr/bin/python3 bench/models/make_bench_models.py [--blocks N] [--width W] OUT_DIR

Writes OUT_DIR/tdt/ (the batch recogniser), OUT_DIR/nemotron/ (the
streaming preview, a cache-aware encoder), OUT_DIR/eou/ (the "fast" tier's
streaming preview: the same encoder over 0.63 s windows every 0.32 s, the
batch recogniser's decoder and joint) and OUT_DIR/complete last.
"""

import argparse
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

F32, I32, I64 = TensorProto.FLOAT, TensorProto.INT32, TensorProto.INT64
OPSET = 17

ENCODER_OUT = 1024  # channels of the "encoder" output the decoders read
D_MODEL = 512  # encoder width; set by --width
FF = 4 * D_MODEL
HEADS = 8
BLOCKS = 17  # set by --blocks
CONV_KERNEL = 9
MEL_BINS = 128
STACK = 8  # mel frames per encoder frame (80 ms)
VOCAB = 1024  # blank = 1024
PRED_HIDDEN = 640
PRED_LAYERS = 2
JOINT_HIDDEN = 640
DURATIONS = 5
# Nemotron streaming: 0.56 s chunks, 70 encoder frames of attention context.
CHUNK_MEL = 56
PRE_ENCODE_CACHE = 8
TOTAL_MEL = CHUNK_MEL + PRE_ENCODE_CACHE
ATT_CACHE = 70
# EOU streaming: windows of 10080 samples (64 mel frames) every 5120 (32 mel
# frames, the 4 newest encoder frames); the same cache-aware encoder.
EOU_WINDOW_MEL = 64
EOU_HOP_MEL = 32

RNG = np.random.default_rng(20261221)


class Graph:
    def __init__(self):
        self.nodes, self.inits, self.count = [], [], 0

    def name(self, hint):
        self.count += 1
        return "%s_%d" % (hint, self.count)

    def init(self, array, hint="w"):
        n = self.name(hint)
        self.inits.append(numpy_helper.from_array(np.asarray(array), n))
        return n

    def op(self, op_type, inputs, hint=None, outputs=1, out=None, **attrs):
        if out is not None:
            names = [out]
        else:
            names = [self.name(hint or op_type.lower()) for _ in range(outputs)]
        self.nodes.append(helper.make_node(op_type, inputs, names, **attrs))
        return names[0] if outputs == 1 else names

    def i64(self, values):
        return self.init(np.array(values, dtype=np.int64), "c")

    def f32(self, value):
        return self.init(np.array(value, dtype=np.float32), "c")

    # x [..., k] f32 -> [..., n] through int8 weights (dynamic activation quantisation).
    def qlinear(self, x, k, n, bias=True):
        w = RNG.integers(-127, 128, size=(k, n), dtype=np.int8)
        w_scale = np.float32(1.0 / (127.0 * np.sqrt(k) * 0.58))
        xq, x_scale, x_zero = self.op("DynamicQuantizeLinear", [x], "xq", outputs=3)
        acc = self.op("MatMulInteger", [xq, self.init(w, "wq"), x_zero])
        accf = self.op("Cast", [acc], to=F32)
        scale = self.op("Mul", [x_scale, self.f32(w_scale)])
        y = self.op("Mul", [accf, scale])
        if bias:
            y = self.op("Add", [y, self.init(RNG.normal(0, 0.02, n).astype(np.float32), "b")])
        return y

    def linear(self, x, k, n):
        w = (RNG.normal(0, 1.0 / np.sqrt(k), (k, n))).astype(np.float32)
        y = self.op("MatMul", [x, self.init(w)])
        return self.op("Add", [y, self.init(np.zeros(n, dtype=np.float32), "b")])

    def layer_norm(self, x, d):
        return self.op("LayerNormalization",
                       [x, self.init(np.ones(d, np.float32)), self.init(np.zeros(d, np.float32))],
                       axis=-1, epsilon=1e-5)

    def swish(self, x):
        return self.op("Mul", [x, self.op("Sigmoid", [x])])

    def finish(self, name, inputs, outputs):
        graph = helper.make_graph(self.nodes, name, inputs, outputs, initializer=self.inits)
        proto = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="vorma-bench")
        proto.ir_version = 8
        onnx.checker.check_model(proto)
        return proto


def vi(name, elem, dims):
    return helper.make_tensor_value_info(name, elem, dims)


def mel_filters():
    """[bins, 257] triangles on the mel scale over 0-8000 Hz."""
    def mel(f):
        return 2595.0 * np.log10(1.0 + f / 700.0)

    def hz(m):
        return 700.0 * (10 ** (m / 2595.0) - 1.0)

    points = hz(np.linspace(mel(0), mel(8000), MEL_BINS + 2))
    freqs = np.linspace(0, 8000, 257)
    bank = np.zeros((MEL_BINS, 257), dtype=np.float32)
    for b in range(MEL_BINS):
        left, mid, right = points[b], points[b + 1], points[b + 2]
        up = (freqs - left) / (mid - left)
        down = (right - freqs) / (right - mid)
        bank[b] = np.maximum(0, np.minimum(up, down))
    return bank


def log_mel(g, audio):
    """audio [1, N] -> mel [1, bins, N / 160 + 1]."""
    n = np.arange(400)
    window = 0.5 - 0.5 * np.cos(2 * np.pi * n / 399)
    k = np.arange(257)[:, None]
    phase = 2 * np.pi * k * (n[None, :] + 56) / 512
    basis = np.concatenate([np.cos(phase) * window, -np.sin(phase) * window]).astype(np.float32)
    x = g.op("Unsqueeze", [audio, g.i64([1])])
    spec = g.op("Conv", [x, g.init(basis[:, None, :])], pads=[200, 200], strides=[160])
    re, im = g.op("Split", [spec, g.i64([257, 257])], outputs=2, axis=1)
    power = g.op("Add", [g.op("Mul", [re, re]), g.op("Mul", [im, im])])
    mel = g.op("MatMul", [g.init(mel_filters()), power])
    return g.op("Log", [g.op("Add", [mel, g.f32(2.0 ** -24)])])


def preprocessor(name, out):
    g = Graph()
    mel = log_mel(g, "audio_signal")
    g.op("Identity", [mel], out="mel")
    g.op("Div", ["audio_length", g.i64([160])], out="mel_length")
    return g.finish(name, [vi("audio_signal", F32, [1, "samples"]), vi("audio_length", I64, [1])],
                    [vi("mel", F32, [1, MEL_BINS, "frames"]), vi("mel_length", I64, [1])])


def stack_frames(g, mel):
    """mel [1, bins, F] -> [ceil(F / 8), bins * 8] (8 frames side by side), then d_model."""
    frames = g.op("Gather", [g.op("Shape", [mel]), g.i64([2])], axis=0)
    rest = g.op("Mod", [g.op("Sub", [g.i64([STACK]), g.op("Mod", [frames, g.i64([STACK])])]),
                        g.i64([STACK])])
    pads = g.op("Concat", [g.i64([0, 0, 0, 0, 0]), rest], axis=0)
    padded = g.op("Pad", [mel, pads])
    t_major = g.op("Transpose", [padded], perm=[0, 2, 1])
    stacked = g.op("Reshape", [t_major, g.i64([-1, MEL_BINS * STACK])])
    return g.qlinear(stacked, MEL_BINS * STACK, D_MODEL)


def feed_forward(g, x):
    y = g.layer_norm(x, D_MODEL)
    y = g.qlinear(g.swish(g.qlinear(y, D_MODEL, FF)), FF, D_MODEL)
    return g.op("Add", [x, g.op("Mul", [y, g.f32(0.5)])])


def heads(g, x):
    """[T, d] -> [H, T, d / H]."""
    return g.op("Transpose", [g.op("Reshape", [x, g.i64([-1, HEADS, D_MODEL // HEADS])])],
                perm=[1, 0, 2])


def attention(g, x, cache=None):
    """Self-attention of x [T, d]; with a cache [C, d] the keys also cover the
    cached frames. Returns the output and the new cache (last C of cache + x)."""
    y = g.layer_norm(x, D_MODEL)
    source, new_cache = y, None
    if cache is not None:
        source = g.op("Concat", [cache, y], axis=0)
        new_cache = g.op("Slice", [source, g.i64([-ATT_CACHE]), g.i64([2**62]), g.i64([0])])
    q = heads(g, g.qlinear(y, D_MODEL, D_MODEL))
    kv = g.qlinear(source, D_MODEL, 2 * D_MODEL)
    k, v = g.op("Split", [kv, g.i64([D_MODEL, D_MODEL])], outputs=2, axis=1)
    k_t = g.op("Transpose", [heads(g, k)], perm=[0, 2, 1])
    scores = g.op("Mul", [g.op("MatMul", [q, k_t]), g.f32(1.0 / np.sqrt(D_MODEL // HEADS))])
    context = g.op("MatMul", [g.op("Softmax", [scores], axis=-1), heads(g, v)])
    merged = g.op("Reshape", [g.op("Transpose", [context], perm=[1, 0, 2]), g.i64([-1, D_MODEL])])
    return g.op("Add", [x, g.qlinear(merged, D_MODEL, D_MODEL)]), new_cache


def convolution(g, x, cache=None):
    """Pointwise GLU, depthwise conv over time, swish, pointwise. With a cache
    [d, K - 1] of earlier frames the conv is causal; the new cache is returned."""
    y = g.qlinear(g.layer_norm(x, D_MODEL), D_MODEL, 2 * D_MODEL)
    a, b = g.op("Split", [y, g.i64([D_MODEL, D_MODEL])], outputs=2, axis=1)
    y = g.op("Mul", [a, g.op("Sigmoid", [b])])
    channels = g.op("Transpose", [y], perm=[1, 0])  # [d, T]
    new_cache = None
    if cache is not None:
        channels = g.op("Concat", [cache, channels], axis=1)
        new_cache = g.op("Slice", [channels, g.i64([-(CONV_KERNEL - 1)]), g.i64([2**62]),
                                   g.i64([1])])
        pads = [0, 0]
    else:
        pads = [CONV_KERNEL // 2, CONV_KERNEL // 2]
    w = RNG.normal(0, 1.0 / np.sqrt(CONV_KERNEL), (D_MODEL, 1, CONV_KERNEL)).astype(np.float32)
    conv = g.op("Conv", [g.op("Unsqueeze", [channels, g.i64([0])]), g.init(w)], group=D_MODEL,
                pads=pads)
    conv = g.op("Add", [g.op("Mul", [conv, g.init(np.ones((D_MODEL, 1), np.float32))]),
                        g.init(np.zeros((D_MODEL, 1), np.float32))])  # folded batch norm
    y = g.op("Transpose", [g.op("Squeeze", [g.swish(conv), g.i64([0])])], perm=[1, 0])
    return g.op("Add", [x, g.qlinear(y, D_MODEL, D_MODEL)]), new_cache


def conformer(g, x, caches=None):
    """BLOCKS blocks over x [T, d]; caches: per block (attention, conv) or None."""
    new_caches = []
    for i in range(BLOCKS):
        att_cache, conv_cache = caches[i] if caches else (None, None)
        x = feed_forward(g, x)
        x, att_new = attention(g, x, att_cache)
        x, conv_new = convolution(g, x, conv_cache)
        x = feed_forward(g, x)
        x = g.layer_norm(x, D_MODEL)
        new_caches.append((att_new, conv_new))
    return x, new_caches


def to_encoder_output(g, x):
    """[T, d] -> "encoder" [1, 1024, T], projected when the width differs."""
    if D_MODEL != ENCODER_OUT:
        x = g.qlinear(x, D_MODEL, ENCODER_OUT)
    g.op("Unsqueeze", [g.op("Transpose", [x], perm=[1, 0]), g.i64([0])], out="encoder")


def tdt_encoder():
    g = Graph()
    x, _ = conformer(g, stack_frames(g, "mel"))
    to_encoder_output(g, x)
    g.op("Div", [g.op("Add", ["mel_length", g.i64([STACK - 1])]), g.i64([STACK])],
         out="encoder_length")
    return g.finish("encoder", [vi("mel", F32, [1, MEL_BINS, "frames"]),
                                vi("mel_length", I64, [1])],
                    [vi("encoder", F32, [1, ENCODER_OUT, "encoded_frames"]),
                     vi("encoder_length", I64, [1])])


def prediction(g, targets):
    """Embedding and a two-layer LSTM; h_in / c_in -> h_out / c_out."""
    emb = g.init(RNG.normal(0, 1, (VOCAB + 1, PRED_HIDDEN)).astype(np.float32))
    x = g.op("Gather", [emb, g.op("Reshape", [targets, g.i64([1, 1])])])  # [1, 1, H]
    hs, cs = [], []
    for layer in range(PRED_LAYERS):
        h0 = g.op("Slice", ["h_in", g.i64([layer]), g.i64([layer + 1]), g.i64([0])])
        c0 = g.op("Slice", ["c_in", g.i64([layer]), g.i64([layer + 1]), g.i64([0])])
        scale = 1.0 / np.sqrt(PRED_HIDDEN)
        w = RNG.normal(0, scale, (1, 4 * PRED_HIDDEN, PRED_HIDDEN)).astype(np.float32)
        r = RNG.normal(0, scale, (1, 4 * PRED_HIDDEN, PRED_HIDDEN)).astype(np.float32)
        y, h, c = g.op("LSTM", [x, g.init(w), g.init(r), "", "", h0, c0], outputs=3,
                       hidden_size=PRED_HIDDEN)
        x = g.op("Squeeze", [y, g.i64([1])])  # [1, 1, H]
        hs.append(h)
        cs.append(c)
    g.op("Concat", hs, out="h_out", axis=0)
    g.op("Concat", cs, out="c_out", axis=0)
    return g.op("Reshape", [x, g.i64([1, PRED_HIDDEN])])


def joint_hidden(g, enc, dec):
    e = g.qlinear(g.op("Reshape", [enc, g.i64([1, ENCODER_OUT])]), ENCODER_OUT, JOINT_HIDDEN)
    d = g.qlinear(dec, PRED_HIDDEN, JOINT_HIDDEN)
    return g.op("Relu", [g.op("Add", [e, d])])


def tdt_decoder():
    g = Graph()
    dec = prediction(g, "targets")
    g.op("Unsqueeze", [dec, g.i64([2])], out="decoder")
    state = [PRED_LAYERS, 1, PRED_HIDDEN]
    return g.finish("decoder", [vi("targets", I32, [1, 1]), vi("h_in", F32, state),
                                vi("c_in", F32, state)],
                    [vi("decoder", F32, [1, PRED_HIDDEN, 1]), vi("h_out", F32, state),
                     vi("c_out", F32, state)])


def normalised_logits(g, hidden, outputs, blank_share=0.7):
    """Logits with the blank winning on about `blank_share` of the decisions:
    random weights alone would give a token at every frame or at none, while
    speech gives one every few frames. The choice is a hash of the joint's
    hidden values (the fraction of their scaled sum), so it changes with the
    frame and with the previous token."""
    logits = g.qlinear(hidden, JOINT_HIDDEN, outputs, bias=False)
    total = g.op("Mul", [g.op("ReduceSum", [hidden, g.i64([1])], keepdims=1), g.f32(1000.0)])
    fraction = g.op("Mod", [g.op("Abs", [total]), g.f32(1.0)], fmod=1)
    blank = g.op("Less", [fraction, g.f32(blank_share)])
    lift = g.op("Where", [blank, g.f32([1e4]), g.f32([-1e4])])
    mask = np.zeros(outputs, np.float32)
    mask[VOCAB] = 1.0
    return g.op("Add", [logits, g.op("Mul", [lift, g.init(mask)])])


def tdt_joint():
    g = Graph()
    dec = g.op("Reshape", ["decoder_step", g.i64([1, PRED_HIDDEN])])
    hidden = joint_hidden(g, "encoder_step", dec)
    tokens = normalised_logits(g, hidden, VOCAB + 1)
    durations = g.qlinear(hidden, JOINT_HIDDEN, DURATIONS)
    token = g.op("ArgMax", [tokens], axis=1, keepdims=1)
    g.op("Cast", [g.op("Reshape", [token, g.i64([1, 1, 1])])], out="token_id", to=I32)
    best = g.op("ReduceMax", [g.op("Softmax", [tokens], axis=1)], axes=[1], keepdims=1)
    g.op("Reshape", [best, g.i64([1, 1, 1])], out="token_prob")
    dur = g.op("ArgMax", [durations], axis=1, keepdims=1)
    g.op("Cast", [g.op("Reshape", [dur, g.i64([1, 1, 1])])], out="duration", to=I32)
    return g.finish("joint_decision", [vi("encoder_step", F32, [1, ENCODER_OUT, 1]),
                                       vi("decoder_step", F32, [1, PRED_HIDDEN, 1])],
                    [vi("token_id", I32, [1, 1, 1]), vi("token_prob", F32, [1, 1, 1]),
                     vi("duration", I32, [1, 1, 1])])


def nemotron_encoder(total_mel=TOTAL_MEL, context_mel=PRE_ENCODE_CACHE, name="nemotron_encoder"):
    """Cache-aware streaming conformer: the chunk's mel with its left context
    gives total_mel / 8 frames, the first context_mel / 8 (context) dropped;
    each block attends over its 70 cached frames and convolves causally over
    its cached K - 1 frames, and hands both caches on."""
    chunk_mel = total_mel - context_mel
    g = Graph()
    x = stack_frames(g, "mel")
    x = g.op("Slice", [x, g.i64([context_mel // STACK]), g.i64([2**62]), g.i64([0])])
    caches = []
    for i in range(BLOCKS):
        att = g.op("Squeeze", [g.op("Gather", ["cache_channel", g.i64([i])], axis=0),
                               g.i64([0, 1])])  # [C, d]
        conv = g.op("Squeeze", [g.op("Gather", ["cache_time", g.i64([i])], axis=0),
                                g.i64([0, 1])])  # [d, K - 1]
        caches.append((att, conv))
    x, new_caches = conformer(g, x, caches)
    to_encoder_output(g, x)
    g.op("Identity", [g.i64([chunk_mel // STACK])], out="encoder_length")
    g.op("Concat", [g.op("Unsqueeze", [a, g.i64([0, 1])]) for a, _ in new_caches],
         out="cache_channel_out", axis=0)
    g.op("Concat", [g.op("Unsqueeze", [c, g.i64([0, 1])]) for _, c in new_caches],
         out="cache_time_out", axis=0)
    g.op("Add", ["cache_len", g.init(np.array([chunk_mel // STACK], np.int32))],
         out="cache_len_out")
    channel = [BLOCKS, 1, ATT_CACHE, D_MODEL]
    time = [BLOCKS, 1, D_MODEL, CONV_KERNEL - 1]
    return g.finish(name,
                    [vi("mel", F32, [1, MEL_BINS, total_mel]), vi("mel_length", I64, [1]),
                     vi("cache_channel", F32, channel), vi("cache_time", F32, time),
                     vi("cache_len", I32, [1])],
                    [vi("encoder", F32, [1, ENCODER_OUT, chunk_mel // STACK]),
                     vi("encoder_length", I64, [1]), vi("cache_channel_out", F32, channel),
                     vi("cache_time_out", F32, time), vi("cache_len_out", I32, [1])])


def nemotron_decoder_joint():
    g = Graph()
    dec = prediction(g, "targets")
    logits = normalised_logits(g, joint_hidden(g, "encoder_step", dec), VOCAB + 1)
    g.op("Reshape", [logits, g.i64([1, 1, 1, VOCAB + 1])], out="logits")
    state = [PRED_LAYERS, 1, PRED_HIDDEN]
    return g.finish("decoder_joint", [vi("encoder_step", F32, [1, ENCODER_OUT, 1]),
                                      vi("targets", I32, [1, 1]), vi("h_in", F32, state),
                                      vi("c_in", F32, state)],
                    [vi("logits", F32, [1, 1, 1, VOCAB + 1]), vi("h_out", F32, state),
                     vi("c_out", F32, state)])


def pieces():
    return {str(i): ("\u2581w%d" % i if i % 3 == 0 else "p%d" % i) for i in range(VOCAB)}


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False)


def main(argv):
    global BLOCKS, D_MODEL, FF
    parser = argparse.ArgumentParser(description="benchmark recognition models")
    parser.add_argument("--blocks", type=int, default=BLOCKS, help="encoder depth")
    parser.add_argument("--width", type=int, default=D_MODEL, help="encoder width")
    parser.add_argument("out_dir")
    args = parser.parse_args(argv[1:])
    if args.blocks < 1 or args.width < HEADS or args.width % HEADS:
        parser.error("need at least one block and a width that is a multiple of %d" % HEADS)
    BLOCKS, D_MODEL, FF = args.blocks, args.width, 4 * args.width
    out = args.out_dir
    tdt, nemotron = os.path.join(out, "tdt"), os.path.join(out, "nemotron")
    os.makedirs(tdt, exist_ok=True)
    os.makedirs(nemotron, exist_ok=True)
    onnx.save(preprocessor("preprocessor", "mel"), os.path.join(tdt, "preprocessor.int8.onnx"))
    onnx.save(tdt_encoder(), os.path.join(tdt, "encoder.int8.onnx"))
    onnx.save(tdt_decoder(), os.path.join(tdt, "decoder.int8.onnx"))
    onnx.save(tdt_joint(), os.path.join(tdt, "joint_decision.int8.onnx"))
    write_json(os.path.join(tdt, "vocab.json"), pieces())
    onnx.save(preprocessor("preprocessor", "mel"),
              os.path.join(nemotron, "preprocessor.int8.onnx"))
    onnx.save(nemotron_encoder(), os.path.join(nemotron, "encoder.int8.onnx"))
    onnx.save(nemotron_decoder_joint(), os.path.join(nemotron, "decoder_joint.int8.onnx"))
    write_json(os.path.join(nemotron, "tokenizer.json"), pieces())
    write_json(os.path.join(nemotron, "metadata.json"), {
        "sample_rate": 16000, "mel_features": MEL_BINS, "chunk_mel_frames": CHUNK_MEL,
        "pre_encode_cache": PRE_ENCODE_CACHE, "total_mel_frames": TOTAL_MEL,
        "vocab_size": VOCAB, "blank_idx": VOCAB, "encoder_dim": ENCODER_OUT,
        "decoder_hidden": PRED_HIDDEN, "decoder_layers": PRED_LAYERS,
        "cache_channel_shape": [BLOCKS, 1, ATT_CACHE, D_MODEL],
        "cache_time_shape": [BLOCKS, 1, D_MODEL, CONV_KERNEL - 1],
    })
    # The EOU preview last, so the weights of the models above stay as they were.
    eou = os.path.join(out, "eou")
    os.makedirs(eou, exist_ok=True)
    onnx.save(nemotron_encoder(EOU_WINDOW_MEL, EOU_WINDOW_MEL - EOU_HOP_MEL, "eou_encoder"),
              os.path.join(eou, "streaming_encoder.int8.onnx"))
    onnx.save(tdt_decoder(), os.path.join(eou, "decoder.int8.onnx"))
    onnx.save(tdt_joint(), os.path.join(eou, "joint_decision.int8.onnx"))
    write_json(os.path.join(eou, "vocab.json"), pieces())
    with open(os.path.join(out, "complete"), "w") as f:
        f.write("blocks %d d_model %d\n" % (BLOCKS, D_MODEL))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
