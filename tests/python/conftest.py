"""The simulator that the keldll tests run against, and the Kel.cfg that points the library at it.

OSTREL_SIM names the simulator program. Its module's lines reach the library through KEL_CONFIG,
which the library reads when it is loaded, on the package's first call.
"""

from __future__ import annotations

import os
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Iterator

import pytest


@dataclass
class Simulator:
    port: int
    config: Path


@pytest.fixture(scope="session")
def simulator(tmp_path_factory: pytest.TempPathFactory) -> Iterator[Simulator]:
    program = os.environ["OSTREL_SIM"]
    process = subprocess.Popen(
        [program, "--xport", "127.0.0.1:0", "--static-test", "--immediate", "--print-cfg"],
        stdout=subprocess.PIPE, text=True)
    try:
        assert process.stdout is not None
        # The list of modules, a blank line, then the lines of Kel.cfg, the last one EnumRetry.
        lines = []
        for line in process.stdout:
            lines.append(line)
            if line.startswith("EnumRetry="):
                break
        config_text = "".join(lines[lines.index("\n") + 1:])
        address = next(line for line in lines if line.startswith("Address1="))
        config = tmp_path_factory.mktemp("kelcfg") / "Kel.cfg"
        config.write_text(config_text)
        os.environ["KEL_CONFIG"] = str(config)
        yield Simulator(int(address.strip().rsplit(":", 1)[1]), config)
    finally:
        process.terminate()
        process.wait(timeout=30)


@pytest.fixture()
def keldll(simulator: Simulator):
    """The package, with the library loaded against the simulator and enumerated."""
    import keldll as package

    assert len(package.enumerate()) == 1
    return package
