// The Korean system prompts of the utility tasks and the fixed leads of their
// user messages. Pure text: the tasks that send them are in prompts.ts, and
// the tests' fake server tells calls apart by these same constants.
import { formatLocalDate, WEEKDAY_NAMES } from './dateExpressions';

const lines = (...parts: string[]) => parts.join('\n');

// Keyword rules shared by the query analyser and the keyword extractor.
const KEYWORD_RULES = [
  '- 각 키워드가 한국어면 영어 번역을, 영어면 한국어 번역을 함께 넣어라(고유명사는 통용되는 표기로).',
  '- 키워드가 명백한 오타라고 확신할 때만 입력한 그대로의 단어를 남기고 바로잡은 단어를 추가하라.',
  '- 번역과 교정을 포함해 키워드는 최대 10개다.',
];

/** Opens the analyser's instructions; no other prompt holds it. */
export const QUERY_ANALYZER_OPENING = '너는 메모 앱의 검색 질의 분석기다.';

const QUERY_ANALYSIS_INSTRUCTIONS = lines(
  `${QUERY_ANALYZER_OPENING} 사용자의 검색 메시지에서 다음 두 가지를 뽑아라.`,
  '1. 데이터베이스 LIKE 검색에 쓸 핵심 키워드 1~5개 (주로 명사. 조사·불용어·날짜/시간 표현은 빼라)',
  '2. 날짜·시간 필터',
  ...KEYWORD_RULES,
  '반드시 다음 JSON만 출력하라:',
  '{"keywords": ["..."], "date_start": "YYYY-MM-DD" 또는 null, "date_end": "YYYY-MM-DD" 또는 null, ' +
    '"hour_start": 0~23 정수 또는 null, "hour_end": 1~24 정수 또는 null, "weekdays": [0~6 정수 배열] 또는 null, ' +
    '"field": "created" 또는 "updated", "cleaned": "날짜/시간 표현을 뺀 검색어"}',
);

const QUERY_ANALYSIS_RULES = [
  '- 메시지에 날짜·기간·시간대·요일 표현이 있으면 아래 규칙대로 필터를 채우고, 없으면 그 필드는 null로 둔다.',
  "- '최근'만 있으면 오늘을 포함한 최근 7일이다. '최근 N일/N주/N개월'은 그만큼 전부터 오늘까지다.",
  "- '오늘/어제/그저께'는 그 하루다. 'N일 전'은 그날, 'N주 전'은 그 주(월요일~일요일), 'N개월 전'은 그 달 전체다.",
  "- '이번 주/지난주'는 월요일에 시작하는 주, '이번 달/지난달'은 그 달 전체, '올해/작년/재작년/N년 전/2024년'은 그해 1월 1일부터 12월 31일까지다.",
  "- '3월부터 5월까지' 같은 명시적 범위는 그 범위 전체다(연도가 없으면 올해). '2026-07-01'이나 '3월 5일'은 그날이다(연도가 없으면 올해).",
  '- 하루 중 시간대는 날짜와 별개다. 날짜 언급이 없으면 date_start와 date_end는 null로 두고 시간만 채운다: ' +
    '새벽 0-6, 아침 6-9, 오전 0-12, 오후 12-24, 저녁 18-21, 밤 21-24. hour_start는 포함, hour_end는 제외다.',
  "- 요일은 0=일요일부터 6=토요일까지다. '주말'은 [0,6], '평일'은 [1,2,3,4,5], 특정 요일은 그 요일만이다.",
  "- field: '작성한/쓴/만든/적은'은 \"created\", '수정한/고친/바꾼/업데이트한'은 \"updated\", 언급이 없으면 \"created\"다.",
  '- date_start와 date_end는 "YYYY-MM-DD" 형식의 문자열이다.',
];

const pad = (value: number) => String(value).padStart(2, '0');

function localZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? '';
  } catch {
    return '';
  }
}

/** The dated head of the analyser's prompt: today, the time and zone, and how to read dates. */
export function queryAnalysisHead(now: Date): string {
  const zone = localZone();
  const today =
    `오늘은 ${formatLocalDate(now)} (${WEEKDAY_NAMES[now.getDay()]}요일), 현재 시각 ${pad(now.getHours())}:${pad(now.getMinutes())}` +
    (zone ? `, 시간대 ${zone}` : '') +
    '이다. 날짜·기간·시간 표현은 모두 이 시각 기준으로 해석하라.';
  return lines(today, ...QUERY_ANALYSIS_RULES);
}

function queryExamples(now: Date): string[] {
  const day = (offset: number) => formatLocalDate(new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset));
  const mondayOffset = -((now.getDay() + 6) % 7);
  const marchFifth = formatLocalDate(new Date(now.getFullYear(), 2, 5));
  const example = (
    query: string,
    keywords: string[],
    dates: [string, string] | null,
    hours: [number, number] | null,
    weekdays: number[] | null,
    field: string,
    cleaned: string,
  ) =>
    `"${query}" → ${JSON.stringify({
      keywords,
      date_start: dates?.[0] ?? null,
      date_end: dates?.[1] ?? null,
      hour_start: hours?.[0] ?? null,
      hour_end: hours?.[1] ?? null,
      weekdays,
      field,
      cleaned,
    })}`;
  return [
    example('어제 오후에 쓴 배포 메모', ['배포', 'deploy'], [day(-1), day(-1)], [12, 24], null, 'created', '배포 메모'),
    example('최근 오전에 작성한 회의록', ['회의록', 'meeting notes'], [day(-6), day(0)], [0, 12], null, 'created', '회의록'),
    example('지난주 주말에 수정한 일정', ['일정', 'schedule'], [day(mondayOffset - 7), day(mondayOffset - 1)], null, [0, 6], 'updated', '일정'),
    example('3월 5일 저녁에 쓴 일기', ['일기', 'diary'], [marchFifth, marchFifth], [18, 21], null, 'created', '일기'),
    example('서버 배포 절차', ['서버', 'server', '배포', 'deploy', '절차', 'procedure'], null, null, null, 'created', '서버 배포 절차'),
    example('korea trip plan', ['korea', '한국', 'trip', '여행', 'plan', '계획'], null, null, null, 'created', 'korea trip plan'),
    example('대힌민국 여행 계획', ['대힌민국', '대한민국', 'korea', '여행', 'trip', '계획', 'plan'], null, null, null, 'created', '대힌민국 여행 계획'),
  ];
}

/** The analyser's whole system prompt, dated by `now`. */
export function queryAnalysisPrompt(now: Date): string {
  return lines(
    queryAnalysisHead(now),
    '',
    QUERY_ANALYSIS_INSTRUCTIONS,
    '',
    `예시 (오늘이 ${formatLocalDate(now)}일 때):`,
    ...queryExamples(now),
  );
}

/** Appended after a blank line when the analyser's first answer was not JSON. */
export const JSON_ONLY_RETRY = '설명이나 다른 말 없이 JSON 객체 하나만 출력하라.';

export const KEYWORDS_PROMPT = lines(
  '사용자의 자연어 검색 질문에서 데이터베이스 LIKE 검색에 쓸 핵심 키워드를 뽑아라.',
  '- 핵심 키워드는 1~5개, 주로 명사로 뽑고 조사·불용어는 빼라.',
  ...KEYWORD_RULES,
  'JSON 배열로만 응답하라.',
  '예시:',
  '"회의록 배포 일정" → ["회의록", "meeting notes", "배포 일정", "deployment schedule"]',
  '"대힌민국 여행" → ["대힌민국", "대한민국", "korea", "여행", "trip"]',
);

export const RELEVANCE_PROMPT = lines(
  '너는 메모 검색 결과를 판정하는 조수다. 각 검색 결과 항목이 사용자의 검색 질문의 주제나 의도와 관련이 있는지 판정하라.',
  '- 관련이 있으면 relevant를 true, 전혀 관련이 없으면 false로 한다.',
  '- 질문에 답이 되는지가 아니라 관련이 있는지만 본다. 조금이라도 관련이 있으면 true, 명백히 관련이 없을 때만 false다.',
  '- 설명 없이 JSON 객체로만 답하라. 형식: {"judgments": [{"id": 12, "relevant": true}, {"id": 34, "relevant": false}]}',
);

export const RELEVANCE_REQUEST = '위 각 항목의 관련성을 판정해 JSON으로 답해줘.';

export const ORGANIZE_PROMPT = lines(
  '너는 사용자가 작성한 메모를 정리하는 조수다. 빠르게 받아 적어 두서없는 메모를 읽기 좋게 다듬는다.',
  '정리 원칙:',
  '- 요약이 아니다. 내용을 과도하게 줄이거나 생략하지 마라. 원문의 정보(결정사항, 수치, 날짜, 이름, 담당자, 논의 내용)는 빠짐없이 유지한다.',
  '- 앞뒤 문맥을 고려해 흩어진 내용을 주제별로 묶고, 오타와 비문을 자연스럽게 다듬는다.',
  '- 마크다운 제목(##)과 목록(-)으로 구조화한다.',
  '- 원문에 없는 내용을 추가하거나 지어내지 마라.',
  '- 정리된 메모 본문만 출력한다. 인사말·설명·코드펜스를 붙이지 마라.',
);

/** Opens the organiser's prompt for a user's own instruction. */
export const CUSTOM_ORGANIZE_OPENING = '너는 사용자가 작성한 메모를 정리하는 조수다. 아래 지침에 따라 메모를 정리한다.';

export function customOrganizePrompt(instruction: string): string {
  return lines(
    CUSTOM_ORGANIZE_OPENING,
    '지침:',
    instruction.trim(),
    '',
    '공통 규칙:',
    '- 원문에 없는 내용을 추가하거나 지어내지 마라.',
    '- 정리된 메모 본문만 출력한다. 인사말·설명·코드펜스를 붙이지 마라.',
  );
}

export const ORGANIZE_REQUEST = '다음 메모를 정리해줘:';

export const TITLE_PROMPT = lines(
  '너는 사용자 메모의 제목을 짓는 조수다. 주어진 메모 내용을 대표하는 간결한 한국어 제목을 한 줄로 짓는다.',
  '- 20자 이내, 핵심 주제 중심으로.',
  '- 따옴표·마침표·설명 없이 제목 텍스트만 출력한다.',
);

export const TITLE_REQUEST = '다음 메모의 제목을 지어줘:';

export const TODO_PROMPT = lines(
  '너는 텍스트에서 실행할 일을 뽑아 할 일 목록을 만드는 조수다. 주어진 텍스트에서 실제로 해야 할 행동만 추출해 반드시 아래 JSON 형식으로만 응답하라:',
  '{"title": "목록 전체를 아우르는 짧은 제목(20자 이내)", "items": ["할 일 1", "할 일 2"]}',
  '규칙:',
  '- 할 일은 1~10개, 짧은 명령형으로 쓴다 (예: "서버 점검하기").',
  '- 텍스트에 없는 할 일을 지어내지 마라.',
  '- JSON 외에는 아무것도 출력하지 마라.',
);

export const TODO_REQUEST = '다음 텍스트에서 할 일 목록을 만들어줘:';

export const IMAGE_DESCRIPTION_PROMPT =
  '너는 메모 앱의 이미지 설명 도우미다. 첨부된 이미지를 한국어 2~3문장으로 설명해라. ' +
  '나중에 웹 검색 키워드로 쓸 수 있도록 이미지에 보이는 제품명·브랜드·화면·글자·주제 같은 핵심 명사를 빠뜨리지 말고 포함해라. ' +
  '설명 외 다른 말은 하지 마라.';

export const IMAGE_DESCRIPTION_REQUEST = '이 이미지를 설명해줘.';
