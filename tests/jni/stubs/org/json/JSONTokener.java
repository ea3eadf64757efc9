package org.json;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

// A strict reader of JSON text for the stand-in JSONObject and JSONArray:
// objects become maps, arrays lists, numbers Long or Double.
final class JSONTokener {
    private final String text;
    private int at;

    JSONTokener(String text) {
        this.text = text;
    }

    Object nextValueAndEnd() throws JSONException {
        Object value = nextValue();
        skipBlanks();
        if (at != text.length()) throw error("text after the value");
        return value;
    }

    private JSONException error(String what) {
        return new JSONException(what + " at character " + at);
    }

    private void skipBlanks() {
        while (at < text.length() && " \t\r\n".indexOf(text.charAt(at)) >= 0) ++at;
    }

    private char next() throws JSONException {
        if (at >= text.length()) throw error("unexpected end");
        return text.charAt(at++);
    }

    private Object nextValue() throws JSONException {
        skipBlanks();
        char c = next();
        switch (c) {
            case '{':
                return object();
            case '[':
                return array();
            case '"':
                return string();
            default:
                --at;
                return literal();
        }
    }

    private Map<String, Object> object() throws JSONException {
        Map<String, Object> members = new LinkedHashMap<>();
        skipBlanks();
        if (at < text.length() && text.charAt(at) == '}') {
            ++at;
            return members;
        }
        while (true) {
            skipBlanks();
            if (next() != '"') throw error("expected a name");
            String name = string();
            skipBlanks();
            if (next() != ':') throw error("expected ':'");
            members.put(name, nextValue());
            skipBlanks();
            char c = next();
            if (c == '}') return members;
            if (c != ',') throw error("expected ',' or '}'");
        }
    }

    private List<Object> array() throws JSONException {
        List<Object> items = new ArrayList<>();
        skipBlanks();
        if (at < text.length() && text.charAt(at) == ']') {
            ++at;
            return items;
        }
        while (true) {
            items.add(nextValue());
            skipBlanks();
            char c = next();
            if (c == ']') return items;
            if (c != ',') throw error("expected ',' or ']'");
        }
    }

    private String string() throws JSONException {
        StringBuilder out = new StringBuilder();
        while (true) {
            char c = next();
            if (c == '"') return out.toString();
            if (c < 0x20) throw error("control character in a string");
            if (c != '\\') {
                out.append(c);
                continue;
            }
            char e = next();
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out.append(e);
                    break;
                case 'b':
                    out.append('\b');
                    break;
                case 'f':
                    out.append('\f');
                    break;
                case 'n':
                    out.append('\n');
                    break;
                case 'r':
                    out.append('\r');
                    break;
                case 't':
                    out.append('\t');
                    break;
                case 'u':
                    if (at + 4 > text.length()) throw error("short \\u escape");
                    try {
                        out.append((char) Integer.parseInt(text.substring(at, at + 4), 16));
                    } catch (NumberFormatException bad) {
                        throw error("bad \\u escape");
                    }
                    at += 4;
                    break;
                default:
                    throw error("bad escape");
            }
        }
    }

    private Object literal() throws JSONException {
        int start = at;
        while (at < text.length() && ",:]} \t\r\n".indexOf(text.charAt(at)) < 0) ++at;
        String word = text.substring(start, at);
        if (word.equals("true")) return Boolean.TRUE;
        if (word.equals("false")) return Boolean.FALSE;
        if (word.equals("null")) return JSONObject.NULL;
        if (!word.matches("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?")) throw error("not a value");
        if (word.matches("-?[0-9]+")) {
            try {
                return Long.valueOf(word);
            } catch (NumberFormatException big) {
                return Double.valueOf(word);
            }
        }
        return Double.valueOf(word);
    }
}
