#!/usr/bin/python3
# A stand-in for the course builder: records how it was called (and its
# process group), prints the report lines it is told to (FAKE_LINES on its
# output, FAKE_ERRORS on its errors), starts a worker when told to, writes
# the outputs it is told to into --out, and exits with the code it is told
# to. All of it steered by FAKE_* in its environment.
import os
import sys
import time

args = sys.argv
out = args[args.index("--out") + 1] if "--out" in args else None
record = os.environ.get("FAKE_RECORD")
if record:
    with open(record, "w") as f:
        for a in args:
            f.write("ARG " + a + "\n")
        for k in sorted(os.environ):
            if k.startswith(("KV_", "PYTHON", "FAKE_MARK")):
                f.write("ENV " + k + "=" + os.environ[k] + "\n")
        f.write("GROUP %d %d\n" % (os.getpid(), os.getpgrp()))
worker = os.environ.get("FAKE_WORKER")
if worker:
    import subprocess
    child = subprocess.Popen(["sleep", "60"])
    with open(worker + ".tmp", "w") as f:
        f.write(str(child.pid))
    os.rename(worker + ".tmp", worker)
sys.stdout.write(os.environ.get("FAKE_LINES", "").replace("\\n", "\n"))
sys.stdout.flush()
sys.stderr.write(os.environ.get("FAKE_ERRORS", "").replace("\\n", "\n"))
sys.stderr.flush()
if out:
    for name in filter(None, os.environ.get("FAKE_FILES", "").split(",")):
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("new " + name)
time.sleep(float(os.environ.get("FAKE_SLEEP", "0")))
sys.exit(int(os.environ.get("FAKE_EXIT", "0")))
