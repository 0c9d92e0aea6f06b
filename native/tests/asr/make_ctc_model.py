"""Writes a tiny NeMo-CTC-shaped model and its token table for the speech tests.

The network is fixed random weights: it decodes any speech to deterministic text
without meaning. Usage: make_ctc_model.py OUT_DIR
"""
import sys
from pathlib import Path

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FEATURES = 80
SUBSAMPLING = 4
SYMBOLS = ["\u2581the", "\u2581a", "\u2581in", "\u2581on", "s", "t", "e", "r", "n", "o", "d", "\u2581is"]


def main(out_dir: Path) -> None:
    out_dir.mkdir(parents=True, exist_ok=True)
    tokens = SYMBOLS + ["<blk>"]
    vocab = len(tokens)
    rng = np.random.default_rng(20240611)
    weights = rng.normal(0.0, 0.6, size=(FEATURES, vocab)).astype(np.float32)
    bias = np.zeros(vocab, dtype=np.float32)
    bias[-1] = 0.5  # blank wins often enough to separate symbols

    graph = helper.make_graph(
        [
            helper.make_node("Slice", ["in0", "starts", "ends", "axes", "steps"], ["sub"]),
            helper.make_node("Transpose", ["sub"], ["frames"], perm=[0, 2, 1]),
            helper.make_node("MatMul", ["frames", "w"], ["logits0"]),
            helper.make_node("Add", ["logits0", "b"], ["logits"]),
            helper.make_node("LogSoftmax", ["logits"], ["out0"], axis=-1),
        ],
        "tiny_ctc",
        [
            helper.make_tensor_value_info("in0", TensorProto.FLOAT, ["N", FEATURES, "T"]),
            helper.make_tensor_value_info("in1", TensorProto.INT64, ["N"]),
        ],
        [helper.make_tensor_value_info("out0", TensorProto.FLOAT, ["N", "U", vocab])],
        initializer=[
            numpy_helper.from_array(np.array([0], dtype=np.int64), "starts"),
            numpy_helper.from_array(np.array([2**62], dtype=np.int64), "ends"),
            numpy_helper.from_array(np.array([2], dtype=np.int64), "axes"),
            numpy_helper.from_array(np.array([SUBSAMPLING], dtype=np.int64), "steps"),
            numpy_helper.from_array(weights, "w"),
            numpy_helper.from_array(bias, "b"),
        ],
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    for key, value in {
        "vocab_size": str(vocab),
        "subsampling_factor": str(SUBSAMPLING),
        "normalize_type": "per_feature",
    }.items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    onnx.checker.check_model(model)
    onnx.save(model, out_dir / "model.int8.onnx")
    (out_dir / "tokens.txt").write_text(
        "".join(f"{symbol} {i}\n" for i, symbol in enumerate(tokens)), encoding="utf-8"
    )


if __name__ == "__main__":
    main(Path(sys.argv[1]))
