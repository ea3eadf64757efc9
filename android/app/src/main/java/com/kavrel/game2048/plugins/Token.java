package com.kavrel.game2048.plugins;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** A bearer token of the server, whose player it is, and what it allows. */
final class Token {
    final String token;
    final String userId;
    final String scope;  // blank-separated

    Token(String token, String userId, String scope) {
        this.token = token;
        this.userId = userId;
        this.scope = scope == null ? "" : scope;
    }

    boolean hasScope(String name) {
        return Arrays.asList(scope.split(" ")).contains(name);
    }

    boolean hasAll(List<String> names) {
        for (String name : names) {
            if (!hasScope(name)) return false;
        }
        return true;
    }

    /** `wanted` and whatever `token` already allows: asking again must not take anything away. */
    static List<String> withScopes(Token token, List<String> wanted) {
        List<String> out = new ArrayList<>(wanted);
        if (token == null) return out;
        for (String word : token.scope.split(" ")) {
            if (!word.isEmpty() && !out.contains(word)) out.add(word);
        }
        return out;
    }

    static String joined(List<String> words) {
        StringBuilder out = new StringBuilder();
        for (String word : words) {
            if (word == null || word.isEmpty()) continue;
            if (out.length() > 0) out.append(' ');
            out.append(word);
        }
        return out.toString();
    }
}
