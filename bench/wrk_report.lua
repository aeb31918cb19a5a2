-- wrk script for bench/run.sh: WRK_PIPELINE requests written back to back
-- on each connection (1 = no pipelining), and one line of results in the
-- load client's format.
local pipeline = tonumber(os.getenv("WRK_PIPELINE") or "1")
local batch

init = function(args)
  local requests = {}
  for i = 1, pipeline do
    requests[i] = wrk.format(nil, nil)
  end
  batch = table.concat(requests)
end

request = function()
  return batch
end

done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("requests=%d seconds=%.3f bytes=%d p50_ms=%.3f p99_ms=%.3f failures=%d\n",
    summary.requests, summary.duration / 1e6, summary.bytes,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    e.connect + e.read + e.write + e.status + e.timeout))
end
