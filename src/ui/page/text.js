// Texts and paths as the page shows them.

export function escapeHtml(value) {
  return String(value ?? "")
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;")
    .replaceAll("'", "&#039;");
}

export function errorText(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

export function reportUnhandled(error) {
  console.error(errorText(error));
}

export function toNumber(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

export function hasText(value) {
  return value !== undefined && value !== null && String(value) !== "";
}

export function statusLabel(status) {
  switch (status) {
    case "success":
      return "성공";
    case "collision":
      return "충돌 처리";
    case "failed":
      return "실패";
    case "dry-run":
      return "검사";
    case undefined:
    case null:
      return "처리";
    default:
      return String(status);
  }
}

export function countText(count) {
  return `${count.toLocaleString("ko-KR")}개`;
}

export function lastPathComponent(path) {
  const trimmed = String(path ?? "").replace(/\/+$/, "");
  const pieces = trimmed.split("/");
  return pieces[pieces.length - 1] || trimmed;
}

export function trimTrailingSlashes(path) {
  const trimmed = String(path ?? "").replace(/\/+$/, "");
  return trimmed === "" && String(path ?? "").startsWith("/") ? "/" : trimmed;
}

export function parentOf(path) {
  const trimmed = trimTrailingSlashes(path);
  const cut = trimmed.lastIndexOf("/");
  if (cut < 0) return "";
  return cut === 0 ? "/" : trimmed.slice(0, cut);
}

// True when the composed form of `original` is `final`: the change is only the normalisation.
export function onlyComposes(original, final) {
  const from = String(original ?? "");
  return from !== "" && from !== from.normalize("NFC") && from.normalize("NFC") === String(final ?? "");
}

export function composes(original) {
  const from = String(original ?? "");
  return from !== from.normalize("NFC");
}

// The problem an error text names about the folder `path` itself (not one of its subfolders), as
// the folder list shows it.
export function folderProblem(path, error) {
  const text = errorText(error);
  const match = /\(os error (\d+)\)\s*$/.exec(text);
  if (!match || !text.includes(`${path}: `)) return null;
  switch (match[1]) {
    case "2":
    case "20":
      return "찾을 수 없음";
    case "13":
    case "1":
      return "읽을 수 없음";
    default:
      return null;
  }
}
