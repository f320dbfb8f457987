import os
from typing import Any, Dict, Optional, Union

_Location = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

def convert_tree(src: _Location, out: _Location, client: Optional[Any] = ..., *,
                 force: bool = ..., delete: bool = ..., archives: bool = ...,
                 batch_size: int = ...,
                 progress: bool = ...) -> Dict[str, Any]: ...
def summary_text(summary: Dict[str, Any]) -> str: ...
