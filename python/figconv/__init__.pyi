import os
from typing import Any, Dict, Optional, Union

__version__: str
HAS_ARCHIVES: bool

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

class Result:
    stream: bytes
    status: int
    end: str
    error: Optional[int]
    def __init__(self, stream: bytes, status: int, end: str, error: Optional[int]) -> None: ...

def convert(data: Union[bytes, bytearray, memoryview], name: Union[str, bytes]) -> Result: ...
def convert_file(path: _Path) -> Result: ...
def run(command_line: Union[str, bytes], cwd: Optional[_Path] = ...) -> Result: ...
def info(path_or_name: _Path, cwd: Optional[_Path] = ...) -> Dict[str, Any]: ...
def info_data(data: Union[bytes, bytearray, memoryview], name: Union[str, bytes]) -> Dict[str, Any]: ...
