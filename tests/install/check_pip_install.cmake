# "pip install --no-build-isolation ." from the source tree, in a virtual
# environment made with --system-site-packages and no package index: the
# module installed there, with the library that setup.py builds beside it,
# converts the sample as figconv does.
#   cmake -DSOURCE_DIR=... -DSCRATCH=... -DPYTHON=... -P check_pip_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(SOURCE_DIR SCRATCH PYTHON)

execute_process(COMMAND "${PYTHON}" -c "import ensurepip, setuptools"
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  figconv_skip("${PYTHON} has no venv or setuptools (python3-venv, python3-setuptools)")
  return()
endif()

figconv_fresh_directory("${SCRATCH}")
set(venv "${SCRATCH}/venv")
figconv_run("${PYTHON}" -m venv --system-site-packages "${venv}")
figconv_run("${CMAKE_COMMAND}" -E env PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
  "${venv}/bin/pip" install --quiet --no-build-isolation --no-cache-dir "${SOURCE_DIR}")

figconv_check_plan_stream("${SCRATCH}"
  "${CMAKE_COMMAND}" -E env --unset=FIGCONV_LIBRARY --unset=PYTHONPATH PYTHONDONTWRITEBYTECODE=1
  "${venv}/bin/python" "${SOURCE_DIR}/examples/convert.py" "${SOURCE_DIR}/examples/plan.fgz")
# The library came with the module, not from anywhere else.
file(GLOB bundled "${venv}/lib/python3*/site-packages/figconv/libfigconv.so.1")
if(NOT bundled)
  message(FATAL_ERROR "pip did not put libfigconv.so.1 beside the module")
endif()
