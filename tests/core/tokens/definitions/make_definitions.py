#!/usr/bin/env python3
"""Writes the small hand-made tokenizer definitions of the tokenizer tests.

Each exercises components the packaged definitions do not use. The vocabularies
are grown by merging a few sample words left to right, so every merge is valid.
Run from anywhere: python3 make_definitions.py
"""
import json, os

HERE = os.path.dirname(os.path.abspath(__file__))
WORDS = ["the", "and", "hello", "world", "token", "count", "ing", "tion", "she", "they", "caf", "über", "ations"]


def byte_alphabet():
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    out, extra = {}, 0
    for b in range(256):
        if b in printable:
            out[b] = chr(b)
        else:
            out[b] = chr(256 + extra)
            extra += 1
    return out


def grow(vocab, merges, symbols, join):
    """Merges `symbols` left to right, adding each merge and result."""
    while len(symbols) > 1:
        a, b = symbols[0], symbols[1]
        merged = join(a, b)
        if merged not in vocab:
            vocab[merged] = len(vocab)
        if [a, b] not in merges:
            merges.append([a, b])
        symbols = [merged] + symbols[2:]


def write(name, definition):
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
        json.dump(definition, f, ensure_ascii=False, indent=1)
        f.write("\n")


def command_r_like():
    # Byte-level BPE behind NFC and single digits, as the Command R family uses.
    alphabet = byte_alphabet()
    vocab = {}
    for b in range(256):
        vocab[alphabet[b]] = len(vocab)
    merges = []
    for w in WORDS + [" " + w for w in WORDS]:
        mapped = "".join(alphabet[b] for b in w.encode("utf-8"))
        grow(vocab, merges, list(mapped), lambda a, b: a + b)
    specials = ["<PAD>", "<UNK>", "<BOS_TOKEN>", "<EOS_TOKEN>", "<|START_OF_TURN_TOKEN|>", "<|END_OF_TURN_TOKEN|>",
                "<|USER_TOKEN|>", "<|CHATBOT_TOKEN|>"]
    added = []
    for s in specials:
        vocab[s] = len(vocab)
        added.append({"id": vocab[s], "content": s, "single_word": False, "lstrip": False, "rstrip": False,
                      "normalized": False, "special": True})
    return {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": added,
        "normalizer": {"type": "NFC"},
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
            {"type": "Digits", "individual_digits": True},
            {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True}]},
        "post_processor": {"type": "TemplateProcessing",
                           "single": [{"SpecialToken": {"id": "<BOS_TOKEN>", "type_id": 0}},
                                      {"Sequence": {"id": "A", "type_id": 0}}],
                           "pair": [{"Sequence": {"id": "A", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}}],
                           "special_tokens": {"<BOS_TOKEN>": {"id": "<BOS_TOKEN>", "ids": [vocab["<BOS_TOKEN>"]],
                                                               "tokens": ["<BOS_TOKEN>"]}}},
        "decoder": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": False, "byte_fallback": False,
                  "vocab": vocab, "merges": [" ".join(m) for m in merges]},
    }


def metaspace_first():
    # Metaspace with a first-only prefix, unknown characters, strip rules on added tokens.
    vocab = {"<unk>": 0, "\u2581": 1}
    for c in "abcdefghijklmnopqrstuvwxyzüABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?'\"-":
        vocab[c] = len(vocab)
    merges = []
    for w in WORDS:
        grow(vocab, merges, ["\u2581"] + list(w), lambda a, b: a + b)
        grow(vocab, merges, list(w), lambda a, b: a + b)
    added = [
        {"id": 0, "content": "<unk>", "single_word": False, "lstrip": False, "rstrip": False, "normalized": False, "special": True},
        {"id": 900, "content": "<mask>", "single_word": False, "lstrip": True, "rstrip": False, "normalized": False, "special": True},
        {"id": 901, "content": "[SEP]", "single_word": False, "lstrip": False, "rstrip": True, "normalized": False, "special": True},
        {"id": 902, "content": "cat", "single_word": True, "lstrip": False, "rstrip": False, "normalized": True, "special": False},
        {"id": 903, "content": "HeLLo", "single_word": False, "lstrip": False, "rstrip": False, "normalized": True, "special": False},
    ]
    return {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": added,
        "normalizer": {"type": "Sequence", "normalizers": [
            {"type": "NFKC"}, {"type": "Lowercase"},
            {"type": "Replace", "pattern": {"String": "``"}, "content": "\""},
            {"type": "Replace", "pattern": {"Regex": "\\s{2,}"}, "content": " "}]},
        "pre_tokenizer": {"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "first", "split": True},
        "post_processor": None,
        "decoder": {"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "first", "split": True},
        "model": {"type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": False, "byte_fallback": False,
                  "vocab": vocab, "merges": merges},
    }


def splits_and_suffixes():
    # Every split behaviour, punctuation and digits, subword prefix and word suffix, truncation.
    vocab = {"[UNK]": 0}
    for c in "abcdefghijklmnopqrstuvwxyzü0123456789.,!?'-":
        for form in (c, "##" + c, c + "</w>", "##" + c + "</w>"):
            vocab[form] = len(vocab)
    merges = []
    for w in WORDS:
        symbols = [w[0]] + ["##" + c for c in w[1:]]
        symbols[-1] += "</w>"
        if len(w) == 1:
            symbols = [w + "</w>"]
        grow(vocab, merges, symbols, lambda a, b: a + (b[2:] if b.startswith("##") else b))
    return {
        "version": "1.0", "padding": None, "added_tokens": [],
        "truncation": {"direction": "Right", "max_length": 40, "strategy": "LongestFirst", "stride": 0},
        "normalizer": {"type": "Sequence", "normalizers": [{"type": "NFD"}, {"type": "Lowercase"},
                                                            {"type": "Strip", "strip_left": True, "strip_right": True}]},
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
            {"type": "Split", "pattern": {"String": "  "}, "behavior": "MergedWithPrevious", "invert": False},
            {"type": "Split", "pattern": {"Regex": "[aeiou]+"}, "behavior": "MergedWithNext", "invert": False},
            {"type": "Split", "pattern": {"Regex": "x+"}, "behavior": "Contiguous", "invert": True},
            {"type": "Punctuation", "behavior": "Contiguous"},
            {"type": "Digits", "individual_digits": False},
            {"type": "WhitespaceSplit"}]},
        "post_processor": {"type": "BertProcessing", "sep": ["[SEP]", 1], "cls": ["[CLS]", 2]},
        "decoder": {"type": "BPEDecoder", "suffix": "</w>"},
        "model": {"type": "BPE", "dropout": None, "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "end_of_word_suffix": "</w>", "fuse_unk": True, "byte_fallback": False,
                  "vocab": vocab, "merges": [" ".join(m) for m in merges]},
    }


def fallback_and_padding():
    # Byte fallback, ignore_merges, white-space splitting, prefixing normalizer, padding.
    vocab = {"<pad>": 0, "<unk>": 1}
    for b in range(256):
        vocab["<0x%02X>" % b] = len(vocab)
    for c in "\u2581abcdefghijklmnopqrstuvwxyzü":
        vocab[c] = len(vocab)
    merges = []
    for w in WORDS:
        grow(vocab, merges, list(w), lambda a, b: a + b)
    vocab["thee"] = len(vocab)  # reachable only as a whole word, with ignore_merges
    return {
        "version": "1.0", "truncation": None, "added_tokens": [],
        "padding": {"strategy": {"Fixed": 12}, "direction": "Left", "pad_to_multiple_of": 8, "pad_id": 0,
                    "pad_type_id": 0, "pad_token": "<pad>"},
        "normalizer": {"type": "Sequence", "normalizers": [{"type": "NFKD"}, {"type": "Prepend", "prepend": "\u2581"}]},
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
            {"type": "Whitespace"},
            {"type": "Split", "pattern": {"Regex": "\\d"}, "behavior": "Isolated", "invert": False}]},
        "post_processor": {"type": "Sequence", "processors": [{"type": "ByteLevel", "add_prefix_space": False,
                                                                 "trim_offsets": False, "use_regex": False}]},
        "decoder": {"type": "Sequence", "decoders": [{"type": "ByteFallback"}, {"type": "Fuse"}]},
        "model": {"type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": True, "byte_fallback": True, "ignore_merges": True,
                  "vocab": vocab, "merges": merges},
    }


write("command_r_like.json", command_r_like())
write("metaspace_first.json", metaspace_first())
write("splits_and_suffixes.json", splits_and_suffixes())
write("fallback_and_padding.json", fallback_and_padding())
