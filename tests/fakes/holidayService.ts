// A fake of the public holiday service (Nager.Date's "PublicHolidays" route)
// on 127.0.0.1: GET /api/v3/PublicHolidays/{year}/{country} answers that
// year's list in the service's shape. Years are set per test; a year can be
// made to answer an error status or a raw body instead. Requests are counted
// per year. Each answer is immediate, so nothing here waits.
import { serveOnLoopback } from './loopback';

export interface FakeHoliday {
  date: string;
  /** The Korean name the service sends as `localName`. */
  localName: string;
  /** The English name; `null` leaves the field out. */
  name?: string | null;
}

export interface HolidayServiceFault {
  status?: number;
  /** Sent as the body as it stands (for answers that are not a list). */
  rawBody?: string;
}

export interface FakeHolidayService {
  readonly port: number;
  /** The origin to put in NILK_TEST_HOSTS for "date.nager.at". */
  readonly origin: string;
  setYear(year: number, holidays: FakeHoliday[]): void;
  failYear(year: number, fault: HolidayServiceFault): void;
  /** How many requests asked for the year. */
  requests(year: number): number;
  close(): Promise<void>;
}

const ROUTE = /^\/api\/v3\/PublicHolidays\/(\d{4})\/([A-Z]{2})$/;

export async function startHolidayService(): Promise<FakeHolidayService> {
  const years = new Map<number, FakeHoliday[]>();
  const faults = new Map<number, HolidayServiceFault>();
  const counts = new Map<number, number>();

  const server = await serveOnLoopback((request, response) => {
    const match = ROUTE.exec(new URL(request.url ?? '/', 'http://127.0.0.1').pathname);
    if (request.method !== 'GET' || !match) {
      response.writeHead(404).end();
      return;
    }
    const year = Number(match[1]);
    counts.set(year, (counts.get(year) ?? 0) + 1);
    const fault = faults.get(year);
    if (fault) {
      response.writeHead(fault.status ?? 200, { 'Content-Type': 'application/json; charset=utf-8' });
      response.end(fault.rawBody ?? '');
      return;
    }
    const list = (years.get(year) ?? []).map(({ date, localName, name }) => ({
      date,
      localName,
      ...(name === null ? {} : { name: name ?? localName }),
      countryCode: match[2],
      fixed: false,
      global: true,
      counties: null,
      launchYear: null,
      types: ['Public'],
    }));
    response.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
    response.end(JSON.stringify(list));
  });

  return {
    port: server.port,
    origin: server.origin,
    setYear: (year, holidays) => {
      faults.delete(year);
      years.set(year, holidays);
    },
    failYear: (year, fault) => faults.set(year, fault),
    requests: (year) => counts.get(year) ?? 0,
    close: server.close,
  };
}
