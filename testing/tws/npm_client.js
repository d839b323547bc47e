// An independent TWS API client (the npm package @stoqey/ib) against our test workstation:
// connect with client id 11, request market data for EUR.USD, print what arrives, one line per
// event, and end after the third price tick (or fail after 20 seconds).
//   node npm_client.js PORT
const { IBApi, EventName } = require("@stoqey/ib");

const port = Number(process.argv[2]);
const ib = new IBApi({ host: "127.0.0.1", port });
let prices = 0;
const out = (line) => process.stdout.write(line + "\n");
const timer = setTimeout(() => {
  out("timeout");
  process.exit(1);
}, 20000);

ib.on(EventName.server, (version) => out("server " + version));
ib.on(EventName.nextValidId, (id) => {
  out("nextValidId " + id);
  ib.reqMktData(1, { symbol: "EUR", secType: "CASH", currency: "USD", exchange: "IDEALPRO",
                     localSymbol: "EUR.USD" }, "", false, false);
});
ib.on(EventName.tickPrice, (id, type, price) => {
  out("tickPrice " + id + " " + type + " " + price);
  if (++prices === 3) {
    clearTimeout(timer);
    ib.disconnect();
    setTimeout(() => process.exit(0), 100);
  }
});
ib.on(EventName.tickSize, (id, type, size) => out("tickSize " + id + " " + type + " " + size));
ib.on(EventName.error, (err, code, id) => out("error " + code + " " + (err && err.message)));
ib.connect(11);
