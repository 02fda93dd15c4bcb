// Statements that write one row each, and how the writes of many files join
// into statements of many rows. Every statement still commits by itself:
// a joined one commits its rows together, which costs one commit and one
// parse instead of one per file (1,000 rewritten memos: 2,000 statements
// become about twenty). A joined statement that fails writes nothing, and
// its files are then written one at a time (writeFileGroups), so that one
// bad file is still skipped alone. Column names only from the callers'
// fixed lists, values always bound.
import { getDb } from '../data/db';
import type { Statement } from '../platform/sql';

/** Statements of one shape differ only in their values: one row's, or many rows' in one statement. */
export interface RowShape {
  /** The one-row statement's text. */
  key: string;
  many(rows: readonly (readonly unknown[])[]): Statement;
}

/** A statement that writes one row, and the shape it shares with like statements of other rows. */
export interface RowStatement extends Statement {
  shape: RowShape;
  /** The row it writes ("item:<uid>", "index:<rel>"): a joined statement writes each row once. */
  row: string;
}

const isRowStatement = (statement: Statement): statement is RowStatement => 'shape' in statement;

// Shapes by table, verb and columns, made once: the importer asks for one per file.
const madeShapes = new Map<string, RowShape>();

function shapeOf(name: string, make: () => RowShape): RowShape {
  let shape = madeShapes.get(name);
  if (!shape) {
    shape = make();
    madeShapes.set(name, shape);
  }
  return shape;
}

// Rows of one shape have the same number of values.
const placeholders = (rows: readonly (readonly unknown[])[]) =>
  rows.length === 0 ? '' : Array<string>(rows.length).fill(`(${Array<string>(rows[0]!.length).fill('?').join(', ')})`).join(', ');

/** `INSERT [OR REPLACE] INTO table (columns)` of one row per value list, in order. */
export function insertShape(verb: 'INSERT' | 'INSERT OR REPLACE', table: string, columns: readonly string[]): RowShape {
  return shapeOf(`${verb}|${table}|${columns.join()}`, () => {
    const head = `${verb} INTO ${table} (${columns.join(', ')}) VALUES `;
    return { key: `${head}(${columns.map(() => '?').join(', ')})`, many: (rows) => ({ query: head + placeholders(rows), values: rows.flat() }) };
  });
}

/**
 * `UPDATE table SET columns WHERE key = ?` of one row per value list (the
 * columns' values, then the key's), as one UPDATE ... FROM a list of values.
 * `derived`: one more column, set from an expression over the row's old
 * values (`table.column`) and its new ones (`v.column`); its one-row form
 * is then the list form of one row, which names the new values.
 */
export function updateShape(table: string, columns: readonly string[], key: string, derived?: { column: string; expression: string }): RowShape {
  const name = `UPDATE|${table}|${key}|${columns.join()}${derived ? `|${derived.column} = ${derived.expression}` : ''}`;
  return shapeOf(name, () => {
    const sets = columns.map((column) => `${column} = v.${column}`);
    if (derived) sets.push(`${derived.column} = ${derived.expression}`);
    const many = (rows: readonly (readonly unknown[])[]): Statement => ({
      query: `WITH v(${columns.join(', ')}, row_key) AS (VALUES ${placeholders(rows)})
              UPDATE ${table} SET ${sets.join(', ')} FROM v WHERE ${table}.${key} = v.row_key`,
      values: rows.flat(),
    });
    const oneRow = derived
      ? many([[...columns, key]]).query
      : `UPDATE ${table} SET ${columns.map((column) => `${column} = ?`).join(', ')} WHERE ${key} = ?`;
    return { key: oneRow, many };
  });
}

/** The one-row statement of a shape: its own text, with the row's values. */
export function rowStatement(shape: RowShape, row: string, values: unknown[]): RowStatement {
  return { query: shape.key, values, shape, row };
}

/** Bound values per joined statement: well below SQLite's limit. */
const MAX_JOINED_VALUES = 3000;

/** Files whose writes go in one group: one file's own, or joined statements of several. */
export interface JoinedFiles {
  files: number[];
  statements: Statement[];
}

/**
 * Joins the writes of consecutive files (one list of statements each) whose
 * statements are row statements of the same shapes, in the same order, and
 * write rows that no other file of the run writes: running the joined
 * statements then does what running the files one after another does. Other
 * files stay as they are, in order.
 */
export function joinRowStatements(files: readonly Statement[][]): JoinedFiles[] {
  const joined: JoinedFiles[] = [];
  let run: { files: number[]; shapes: RowShape[]; rows: Set<string>; limit: number } | null = null;
  const close = () => {
    if (!run) return;
    const [first] = run.files;
    const statements = files[first!]!;
    joined.push({
      files: run.files,
      statements:
        run.files.length === 1
          ? statements
          : (statements as RowStatement[]).map((statement, at) => statement.shape.many(run!.files.map((file) => files[file]![at]!.values))),
    });
    run = null;
  };
  files.forEach((statements, file) => {
    if (statements.length === 0 || !statements.every(isRowStatement)) {
      close();
      joined.push({ files: [file], statements });
      return;
    }
    const shapes = statements.map((statement) => statement.shape);
    const rows = new Set(statements.map((statement) => statement.row));
    const fits =
      run !== null &&
      run.shapes.length === shapes.length &&
      run.shapes.every((shape, at) => shape === shapes[at]) &&
      run.files.length < run.limit &&
      [...rows].every((row) => !run!.rows.has(row));
    if (!fits) {
      close();
      const widest = Math.max(...statements.map((statement) => statement.values.length), 1);
      run = { files: [], shapes, rows: new Set(), limit: Math.max(1, Math.floor(MAX_JOINED_VALUES / widest)) };
    }
    run!.files.push(file);
    for (const row of rows) run!.rows.add(row);
  });
  close();
  return joined;
}

/**
 * Runs the files' writes, joined where they can be; each file's statements
 * stop at its first failure and leave the other files alone, exactly as if
 * each file's statements were sent alone, in order. A call ends with each
 * joined group, so that the files of one that fails are written again one
 * by one before anything after them. Answers per file null, or the message
 * of the failure that stopped it.
 */
export async function writeFileGroups(files: readonly Statement[][]): Promise<(string | null)[]> {
  const db = await getDb();
  const result: (string | null)[] = files.map(() => null);
  const groups = joinRowStatements(files);
  let call: JoinedFiles[] = [];
  for (let next = 0; next < groups.length || call.length > 0; ) {
    while (next < groups.length && (call.length === 0 || call.at(-1)!.files.length === 1)) call.push(groups[next++]!);
    const sent = call;
    call = [];
    const failures = await db.batchGroups(sent.map((group) => group.statements));
    failures.forEach((failure, index) => {
      if (!failure) return;
      const group = sent[index]!;
      if (group.files.length === 1) result[group.files[0]!] = failure.error;
      // The joined statements before the failed one did their rows; each file goes on alone from there.
      else call = group.files.map((file) => ({ files: [file], statements: files[file]!.slice(failure.at) }));
    });
  }
  return result;
}
