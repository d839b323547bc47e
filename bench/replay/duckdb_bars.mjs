#!/usr/bin/env node
// A trader's script doing what `qavix replay` does with a tick file, in DuckDB through its node
// binding: read the ticks (German locale), bucket them by minute, first/max/min/last price and
// summed volume per symbol and minute, one table per symbol in its own database file, two threads.
//
// usage: node duckdb_bars.mjs TICKFILE DBFILE   (the binding from `npm install --prefix DIR`,
// DIR given by DUCKDB_MODULES, default .duckdb beside this script)
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = process.env.DUCKDB_MODULES || path.join(here, '.duckdb');
const { DuckDBInstance } = createRequire(path.join(modules, 'package.json'))('@duckdb/node-api');

const [ticks, dbFile] = process.argv.slice(2);
if (!ticks || !dbFile) {
  console.error('usage: duckdb_bars.mjs TICKFILE DBFILE');
  process.exit(2);
}
const quote = (s) => "'" + s.replaceAll("'", "''") + "'";
const instance = await DuckDBInstance.create(dbFile, { threads: '2' });
const db = await instance.connect();
// The file's order decides which tick opens and closes a minute: the line number goes along.
await db.run(`
  CREATE TEMP TABLE bars AS
  SELECT symbol,
         CAST(epoch(date_trunc('minute', day + clock)) AS BIGINT) // 60 AS Minutes,
         arg_min(price, line) AS Open, max(price) AS High, min(price) AS Low,
         arg_max(price, line) AS Close, sum(volume) AS Volumen
  FROM (SELECT *, row_number() OVER () AS line
        FROM read_csv(${quote(ticks)}, delim = ';', header = false, decimal_separator = ',',
                      dateformat = '%d.%m.%Y',
                      columns = {'symbol': 'VARCHAR', 'side': 'VARCHAR', 'price': 'DOUBLE',
                                 'volume': 'BIGINT', 'day': 'DATE', 'clock': 'TIME'}))
  GROUP BY symbol, Minutes`);
const symbols = (await (await db.runAndReadAll('SELECT DISTINCT symbol FROM bars ORDER BY symbol'))
  .getRows()).map((r) => r[0]);
let rows = 0n;
for (const s of symbols) {
  const name = '"' + s.replaceAll('"', '""') + '"';
  await db.run(`CREATE OR REPLACE TABLE ${name} AS
                SELECT Minutes, Open, High, Low, Close, Volumen FROM bars
                WHERE symbol = ${quote(s)} ORDER BY Minutes`);
}
rows = (await (await db.runAndReadAll('SELECT count(*) FROM bars')).getRows())[0][0];
db.closeSync();
console.log('bars written:', rows.toString());
