/*
 * Builds the operator's launcher page as one HTML string and keeps its stylesheet as a constant
 * text, which PortalStyle hands out. The page links the stylesheet by a fixed path on the same
 * server, so whatever serves PortalPage must also serve PortalStyle at kPortalStylePath. Each
 * start link is the escaped game path plus "?server=N". The big link uses
 * kPortalRecommendedServer, and the server list takes its numbers, names and states from the
 * kServers table, in table order. Nothing in the page depends on the host or port it is served
 * from.
 */
#include "tools/demo-site/portal_page.h"

#include <string>

#include "zklib/string/strings.h"

namespace demo_site {
namespace {

// Laid out on fixed places (the area never scrolls): the top bar 0-40, the
// banner and the news on the left, the start link at (604, 50) 304 x 78 and
// the server list below it on the right, the footer 440-470.
constexpr std::string_view kStyle = R"CSS(
html, body {
  margin: 0; padding: 0; width: 920px; height: 470px; overflow: hidden;
  background: #0b0f24;
  color: #d9dcf2;
  font: 13px/1.5 "WenQuanYi Micro Hei", "Noto Sans CJK SC", "DejaVu Sans", sans-serif;
  -webkit-user-select: none; user-select: none; cursor: default;
}
a { color: inherit; text-decoration: none; cursor: pointer; }
ul { list-style: none; margin: 0; padding: 0; }

.top {
  position: absolute; left: 0; top: 0; width: 920px; height: 40px;
  background: linear-gradient(#2a2160, #151338);
  border-bottom: 1px solid #a8741e;
}
.brand {
  position: absolute; left: 14px; top: 0; line-height: 40px;
  font-size: 18px; font-weight: bold; color: #ffe7a3; letter-spacing: 2px;
  text-shadow: 0 1px 0 #000;
}
.brand .star { color: #f0c35a; }
.brand small { font-size: 10px; color: #b9a8e8; letter-spacing: 1px; margin-left: 4px; }
.nav { position: absolute; right: 10px; top: 0; }
.nav span {
  display: inline-block; padding: 0 14px; line-height: 40px; color: #c6c2e8;
}
.nav span.on { color: #ffe7a3; box-shadow: inset 0 -3px 0 #f0c35a; }

.banner {
  position: absolute; left: 12px; top: 50px; width: 580px; height: 170px;
  border-radius: 8px; overflow: hidden;
  border: 1px solid #3b2e73;
  background:
    radial-gradient(circle at 470px 60px, #ffe9b0 0, #f0a84a 18px, rgba(240,168,74,0.35) 30px, rgba(240,168,74,0) 62px),
    radial-gradient(circle at 80px 150px, rgba(95,212,255,0.35) 0, rgba(95,212,255,0) 120px),
    radial-gradient(1px 1px at 40px 30px, #fff 99%, transparent),
    radial-gradient(1px 1px at 140px 70px, #fff 99%, transparent),
    radial-gradient(1.5px 1.5px at 260px 22px, #fff 99%, transparent),
    radial-gradient(1px 1px at 330px 120px, #fff 99%, transparent),
    radial-gradient(1.5px 1.5px at 540px 140px, #fff 99%, transparent),
    radial-gradient(1px 1px at 400px 40px, #fff 99%, transparent),
    linear-gradient(120deg, #1a1547 0%, #3c2377 55%, #5b2e7d 100%);
}
.banner .ring {
  position: absolute; left: 392px; top: 34px; width: 156px; height: 52px;
  border: 2px solid rgba(255, 226, 160, 0.55); border-radius: 50%;
  transform: rotate(-14deg);
}
.banner .text { position: absolute; left: 22px; top: 22px; width: 380px; }
.banner .tag {
  display: inline-block; padding: 0 10px; border-radius: 10px;
  background: #d4463c; color: #fff; font-size: 12px; line-height: 20px;
}
.banner h1 {
  margin: 10px 0 6px; font-size: 24px; line-height: 32px; color: #fff3c4;
  text-shadow: 0 2px 4px rgba(0, 0, 0, 0.6);
}
.banner p { margin: 0; color: #d6d0f5; }
.banner .gift { margin-top: 10px; color: #f0c35a; }

.news {
  position: absolute; left: 12px; top: 230px; width: 580px; height: 200px;
  background: rgba(20, 22, 52, 0.9); border: 1px solid #2c2f62; border-radius: 8px;
}
.tabs { height: 34px; border-bottom: 1px solid #2c2f62; padding-left: 8px; }
.tabs span { display: inline-block; padding: 0 14px; line-height: 33px; color: #9aa0cc; }
.tabs span.on { color: #ffe7a3; box-shadow: inset 0 -2px 0 #f0c35a; }
.tabs .more { float: right; color: #6f76a8; font-size: 12px; }
.news li {
  position: relative; height: 27px; line-height: 27px; margin: 0 14px;
  border-bottom: 1px dashed #262a58; white-space: nowrap; overflow: hidden;
}
.news li:last-child { border-bottom: 0; }
.news em {
  font-style: normal; font-size: 11px; padding: 1px 6px; margin-right: 8px;
  border-radius: 3px; color: #0b0f24;
}
.news em.notice { background: #5fd4ff; }
.news em.event { background: #f0c35a; }
.news em.update { background: #8ee08e; }
.news time { position: absolute; right: 0; top: 0; color: #6f76a8; }

.start {
  position: absolute; left: 604px; top: 50px; width: 304px; height: 78px;
  border-radius: 10px; text-align: center;
  background: linear-gradient(#ffe08a, #f0b33a 48%, #c98a22 52%, #a8741e);
  border: 1px solid #6b420c;
  box-shadow: 0 0 14px rgba(240, 195, 90, 0.55), inset 0 1px 0 rgba(255, 255, 255, 0.6);
  color: #3b2205;
}
.start:hover { background: linear-gradient(#fff0b8, #ffc54a 48%, #dc9a2a 52%, #b98028); }
.start:active { background: linear-gradient(#c98a22, #a8741e); }
.start b {
  display: block; padding-top: 10px; font-size: 30px; line-height: 40px; letter-spacing: 8px;
  text-shadow: 0 1px 0 rgba(255, 255, 255, 0.5);
}
.start span { display: block; font-size: 12px; line-height: 18px; letter-spacing: 1px; }

.servers {
  position: absolute; left: 604px; top: 138px; width: 304px; height: 292px;
  background: rgba(20, 22, 52, 0.9); border: 1px solid #2c2f62; border-radius: 8px;
}
.servers h2 {
  margin: 0; height: 34px; line-height: 34px; padding: 0 12px; font-size: 14px;
  color: #ffe7a3; border-bottom: 1px solid #2c2f62;
}
.servers h2 small { float: right; font-size: 12px; font-weight: normal; color: #9aa0cc; }
.servers li {
  position: relative; height: 40px; line-height: 40px; margin: 0 12px;
  border-bottom: 1px solid #1f2350;
}
.servers li:last-child { border-bottom: 0; }
.dot {
  display: inline-block; width: 8px; height: 8px; border-radius: 50%;
  margin-right: 8px; vertical-align: 1px;
}
.dot.new { background: #5fd4ff; }
.dot.hot { background: #ff6a4d; }
.dot.busy { background: #f0c35a; }
.dot.ok { background: #63d471; }
.dot.off { background: #6f76a8; }
.servers em { font-style: normal; font-size: 12px; color: #9aa0cc; margin-left: 8px; }
.servers a, .servers .closed {
  position: absolute; right: 0; top: 8px; width: 64px; line-height: 24px;
  text-align: center; border-radius: 4px; font-size: 12px;
}
.servers a { background: #3c2f7d; color: #ffe7a3; border: 1px solid #6a55c2; }
.servers a:hover { background: #5140a0; }
.servers .closed { color: #6f76a8; border: 1px solid #33376a; }

.foot {
  position: absolute; left: 0; top: 440px; width: 920px; height: 30px; line-height: 30px;
  text-align: center; font-size: 11px; color: #6f76a8; background: #080b1b;
  border-top: 1px solid #1c2046;
}
)CSS";

// One row of the server list. number becomes the N of the row's "?server=N" link. dot is appended
// to the class "dot ", so it must match one of the .dot.new, .hot, .busy, .ok or .off rules in
// kStyle. state is the label shown in the row's em element. open chooses between an enter link and
// the non-clickable closed marker.
struct Server {
  int number;
  const char* name;
  const char* dot;
  const char* state;
  bool open;
};

// Rows appear in this order, top to bottom. The .servers box is 292 px high and holds a 34 px
// heading and 40 px rows. Six rows about fill it; a seventh would reach below the box into the
// footer area, and the page never scrolls.
constexpr Server kServers[] = {
    {12, "星河 12 区", "new", "新服", true},  {11, "星河 11 区", "hot", "火爆", true},
    {10, "星河 10 区", "busy", "繁忙", true}, {9, "银月 9 区", "ok", "流畅", true},
    {8, "银月 8 区", "ok", "流畅", true},     {7, "银月 7 区", "off", "维护", false},
};

}  // namespace

// Returns a view of a string literal, so the text stays valid for the whole run and needs no copy
// per request.
std::string_view PortalStyle() {
  return kStyle;
}

std::string PortalPage(std::string_view game_path) {
  // The path is escaped once here because the same text goes into every href. The "?server=N"
  // suffix is added after escaping and holds only digits and characters with no XML meaning. With
  // the default game path, server 12 gives "/startgame?server=12".
  const std::string game = zklib::string::EscapeXml(game_path);
  const auto start = [&](int server) { return game + "?server=" + std::to_string(server); };

  // The head and the static parts (top bar, banner, news) are raw literals. Only the stylesheet
  // address and the start links are spliced in.
  std::string page = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>星辰传说 - 官方启动页</title>
<link rel="stylesheet" href=")HTML";
  // An absolute path, so the stylesheet resolves on whatever address and port served the page,
  // including when the page is fetched under kPortalPath.
  page += kPortalStylePath;
  page += R"HTML(">
</head>
<body>
<div class="top">
  <div class="brand"><span class="star">&#9733;</span> 星辰传说<small>STAR LEGEND</small></div>
  <div class="nav"><span class="on">首页</span><span>新闻公告</span><span>游戏资料</span><span>玩家论坛</span><span>客服中心</span></div>
</div>

<div class="banner">
  <div class="ring"></div>
  <div class="text">
    <span class="tag">新服开启</span>
    <h1>星河 12 区 今日 10:00 火爆开启</h1>
    <p>全新资料片「银河远征」震撼上线，跨服星域争霸等你来战！</p>
    <p class="gift">&#9733; 新服七天登录送坐骑「流光之翼」</p>
  </div>
</div>

<div class="news">
  <div class="tabs"><span class="on">最新</span><span>公告</span><span>活动</span><span>更新</span><span class="more">更多 &raquo;</span></div>
  <ul>
    <li><em class="notice">公告</em>12月15日全服停机维护公告（08:00 - 10:00）<time>12-15</time></li>
    <li><em class="event">活动</em>星河 12 区开服冲级赛：前 100 名领取限定称号<time>12-15</time></li>
    <li><em class="update">更新</em>资料片「银河远征」更新说明：新增星域副本与宠物进阶<time>12-14</time></li>
    <li><em class="event">活动</em>冬至福利：登录即送双倍经验药水 x5<time>12-12</time></li>
    <li><em class="notice">公告</em>关于打击外挂与账号交易的严正声明<time>12-10</time></li>
    <li><em class="notice">公告</em>客户端启动器 V1.0 发布：更快的资源更新<time>12-08</time></li>
  </ul>
</div>

)HTML";
  // The big start link always enters kPortalRecommendedServer, independent of kServers, so
  // changing the table does not move it. Its caption and the banner are fixed text as well.
  page += "<a id=\"start\" class=\"start\" href=\"" + start(kPortalRecommendedServer) +
          "\"><b>开始游戏</b><span>START GAME &middot; 推荐 星河 12 区</span></a>\n\n";
  page +=
      "<div class=\"servers\">\n  <h2>服务器列表<small>上次登录：星河 11 区</small></h2>\n  <ul>\n";
  // One li per table row. Closed rows get a span instead of a link, so they offer no game address
  // at all.
  for (const Server& server : kServers) {
    page += "    <li><span class=\"dot " + std::string(server.dot) + "\"></span>" + server.name +
            "<em>" + server.state + "</em>";
    if (server.open)
      page += "<a href=\"" + start(server.number) + "\">进入游戏</a>";
    else
      page += "<span class=\"closed\">维护中</span>";
    page += "</li>\n";
  }
  page += R"HTML(  </ul>
</div>

<div class="foot">抵制不良游戏，拒绝盗版游戏。注意自我保护，谨防受骗上当。适度游戏益脑，沉迷游戏伤身。合理安排时间，享受健康生活。</div>
</body>
</html>
)HTML";
  return page;
}

}  // namespace demo_site
