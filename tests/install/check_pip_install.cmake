# "pip install --no-build-isolation ." from the source tree, in a virtual
# environment made with --system-site-packages and no package index: the
# wheel pip builds is tagged for any Python 3 on this platform (the module is
# pure Python over the library it bundles), the build writes nothing into
# the source tree, and the module installed from the wheel, with the library
# that setup.py builds beside it, converts the sample as figconv does. An
# interpreter without the wheel package is told what to install.
#   cmake -DSOURCE_DIR=... -DSCRATCH=... -DPYTHON=... -DVERSION=... -P check_pip_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
figconv_require(SOURCE_DIR SCRATCH PYTHON VERSION)

execute_process(COMMAND "${PYTHON}" -c "import ensurepip, setuptools, wheel"
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  figconv_skip("${PYTHON} has no venv, setuptools or wheel (python3-venv, python3-setuptools, python3-wheel)")
  return()
endif()

figconv_fresh_directory("${SCRATCH}")

# Without the wheel package, setup.py names the interpreter and what to do.
file(WRITE "${SCRATCH}/no-wheel/wheel/__init__.py" "raise ImportError('no wheel here')\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${SCRATCH}/no-wheel"
    PYTHONDONTWRITEBYTECODE=1 "${PYTHON}" setup.py bdist_wheel
  WORKING_DIRECTORY "${SOURCE_DIR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(status EQUAL 0 OR NOT errors MATCHES "figconv: [^\n]*python[^\n]* cannot build the module: it has no 'wheel' package.*apt-get install python3-setuptools python3-wheel")
  message(FATAL_ERROR "setup.py without wheel ended with ${status}:\n${output}${errors}")
endif()

# What a build in the source tree would leave there.
set(leftovers build/python-package build/python-setuptools figconv.egg-info
  python/figconv.egg-info python/figconv/libfigconv.so.1)
set(present)
foreach(path IN LISTS leftovers)
  if(EXISTS "${SOURCE_DIR}/${path}")
    list(APPEND present ${path})
  endif()
endforeach()

set(venv "${SCRATCH}/venv")
set(pip "${CMAKE_COMMAND}" -E env PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "${venv}/bin/pip")
figconv_run("${PYTHON}" -m venv --system-site-packages "${venv}")
figconv_run(${pip} wheel --quiet --no-build-isolation --no-deps --no-cache-dir
  --wheel-dir "${SCRATCH}/wheels" "${SOURCE_DIR}")
file(GLOB wheels RELATIVE "${SCRATCH}/wheels" "${SCRATCH}/wheels/*.whl")
if(NOT wheels MATCHES "^figconv-${VERSION}-py3-none-linux_[a-z0-9_]+\\.whl$")
  message(FATAL_ERROR "pip made ${wheels}, not figconv-${VERSION}-py3-none-linux_PLATFORM.whl")
endif()
foreach(path IN LISTS leftovers)
  list(FIND present "${path}" before)
  if(EXISTS "${SOURCE_DIR}/${path}" AND before EQUAL -1)
    message(FATAL_ERROR "building the wheel wrote ${SOURCE_DIR}/${path}")
  endif()
endforeach()
figconv_run(${pip} install --quiet --no-deps --no-cache-dir "${SCRATCH}/wheels/${wheels}")

figconv_check_plan_stream("${SCRATCH}"
  "${CMAKE_COMMAND}" -E env --unset=FIGCONV_LIBRARY --unset=PYTHONPATH PYTHONDONTWRITEBYTECODE=1
  "${venv}/bin/python" "${SOURCE_DIR}/examples/convert.py" "${SOURCE_DIR}/examples/plan.fgz")
# The library came with the module, not from anywhere else.
file(GLOB bundled "${venv}/lib/python3*/site-packages/figconv/libfigconv.so.1")
if(NOT bundled)
  message(FATAL_ERROR "pip did not put libfigconv.so.1 beside the module")
endif()
