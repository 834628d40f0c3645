-- wrk script: what the browser extension sends to hand over a link.
wrk.method = "POST"
wrk.body = '{"url":"https://example.com/files/archive.zip","fileName":"archive.zip"}'
wrk.headers["Content-Type"] = "application/json"
